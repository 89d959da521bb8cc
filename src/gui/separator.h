// A thin line in the theme's "separator" colour, "separatorThickness" thick.
#pragma once

#include <memory>

#include "gui/widget.h"

namespace gui {

class Separator : public Widget {
 public:
  std::unique_ptr<WidgetRenderer> CreateRenderer() override;
};

std::shared_ptr<Separator> NewSeparator();

}  // namespace gui
