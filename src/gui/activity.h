// A spinning activity indicator; animates (and keeps the window redrawing) only while
// started.
#pragma once

#include <memory>

#include "gui/widget.h"

namespace gui {

class Animation;

class Activity : public Widget {
 public:
  ~Activity() override;
  // Starting a started indicator, or stopping a stopped one, does nothing.
  void Start();
  void Stop();
  bool Running() const { return running_; }
  // Seconds of animation shown so far; drives the drawing.
  double Phase() const { return phase_; }

  std::unique_ptr<WidgetRenderer> CreateRenderer() override;

 private:
  bool running_ = false;
  double phase_ = 0;
  std::shared_ptr<Animation> animation_;
};

std::shared_ptr<Activity> NewActivity();

}  // namespace gui
