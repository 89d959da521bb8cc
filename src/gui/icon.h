// An image resource at the theme's "iconInlineSize", kept square and contained.
#pragma once

#include <memory>

#include "gui/resource.h"
#include "gui/widget.h"

namespace gui {

class Icon : public Widget {
 public:
  explicit Icon(ResourcePtr resource) : resource_(std::move(resource)) {}
  void SetResource(ResourcePtr resource);
  ResourcePtr GetResource() const { return resource_; }
  std::unique_ptr<WidgetRenderer> CreateRenderer() override;

 private:
  ResourcePtr resource_;
};

std::shared_ptr<Icon> NewIcon(ResourcePtr resource);

}  // namespace gui
