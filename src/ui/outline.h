// Outline icons: small stroked drawings whose SVG bytes are built on every request in
// a colour of the application theme, so they follow the dark or light variant.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "gui/resource.h"

namespace ui {

class outlineResource final : public gui::Resource {
 public:
  // colorName empty means "tarlumeAccent".
  outlineResource(std::string name, std::string paths, std::string colorName)
      : name_(std::move(name)), paths_(std::move(paths)), colorName_(std::move(colorName)) {}

  std::string Name() const override { return name_; }
  std::string Content() const override;

 private:
  std::string name_;
  std::string paths_;
  std::string colorName_;
};

std::shared_ptr<outlineResource> outline(std::string name, std::string paths, std::string colorName);

// The shared resource of one of the brand's outline icons ("shield.svg", "image.svg",
// "check.svg", "refresh.svg", "alert.svg", "chevron-down.svg", "usb.svg"), or a fresh
// one for "success.svg", which each user makes for itself; nullptr for other names.
gui::ResourcePtr outlineIcon(std::string_view name);

}  // namespace ui
