// A thin progress bar: a 6-unit track in the theme's separator colour and a fill in
// the fixed brand accent.
#pragma once

#include <memory>

#include "gui/widget.h"

namespace ui {

class slimProgress final : public gui::Widget {
 public:
  // Kept within 0 to 1 by SetValue.
  double Value = 0;

  // Below 0 (or not a number) stores 0, above 1 stores 1.
  void SetValue(double value);

  std::unique_ptr<gui::WidgetRenderer> CreateRenderer() override;
};

std::shared_ptr<slimProgress> newSlimProgress();

}  // namespace ui
