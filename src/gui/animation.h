// Time-driven changes. While any animation runs, the window redraws every frame;
// otherwise it sleeps until an event arrives.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace gui {

class Animation : public std::enable_shared_from_this<Animation> {
 public:
  // `tick` gets the fraction done (0..1) of the current cycle, on the GUI thread.
  Animation(std::chrono::milliseconds duration, std::function<void(float)> tick)
      : duration_(duration), tick_(std::move(tick)) {}
  // Repeat forever instead of ending after one cycle.
  bool Repeat = false;

  void Start();
  void Stop();
  bool Running() const { return running_; }

  // Called by the application for every frame; false once it has ended.
  bool Advance(double nowSeconds);

 private:
  std::chrono::milliseconds duration_;
  std::function<void(float)> tick_;
  bool running_ = false;
  double start_ = 0;
};

std::shared_ptr<Animation> NewAnimation(std::chrono::milliseconds duration, std::function<void(float)> tick);

}  // namespace gui
