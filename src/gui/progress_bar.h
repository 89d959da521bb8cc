// Progress bar with a value from 0 to 1 and its percentage in the middle.
#pragma once

#include <memory>

#include "gui/widget.h"

namespace gui {

class ProgressBar : public Widget {
 public:
  // Clamped to 0..1.
  void SetValue(double value);
  double Value() const { return value_; }
  std::unique_ptr<WidgetRenderer> CreateRenderer() override;

 private:
  double value_ = 0;
};

std::shared_ptr<ProgressBar> NewProgressBar();

}  // namespace gui
