// A word-wrapped label whose lines are set apart by the theme's "lineSpacing", so that
// several lines of copy read as a paragraph (the toolkit's own label sets wrapped lines
// edge to edge).
#pragma once

#include <memory>
#include <string>

#include "gui/label.h"

namespace ui {

class paragraphLabel final : public gui::Label {
 public:
  explicit paragraphLabel(std::string text) : gui::Label(std::move(text)) {}
  std::unique_ptr<gui::WidgetRenderer> CreateRenderer() override;
};

}  // namespace ui
