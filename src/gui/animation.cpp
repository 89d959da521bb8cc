/*
 * Turns time on the App's clock into a fraction done and hands it to the tick. Start registers
 * with the current App, which calls Advance every frame until it returns false; Stop unregisters.
 */
#include "gui/animation.h"

#include <algorithm>
#include <cmath>

#include "gui/app.h"

namespace gui {

void Animation::Start() {
  App* app = App::Current();
  if (!app) return;
  start_ = app->Now();
  if (!running_) {
    running_ = true;
    app->AddAnimation(shared_from_this());
  }
  app->RequestRedraw();
}

void Animation::Stop() {
  if (!running_) return;
  running_ = false;
  if (App* app = App::Current()) app->RemoveAnimation(this);
}

bool Animation::Advance(double nowSeconds) {
  if (!running_) return false;
  // At least 1 ms avoids dividing by zero; repeating, 2.5 s elapsed on a 1 s length gives 0.5.
  double length = std::max(0.001, duration_.count() / 1000.0);
  double elapsed = std::max(0.0, nowSeconds - start_);
  float done;
  if (Repeat) {
    done = static_cast<float>(std::fmod(elapsed, length) / length);
  } else {
    done = static_cast<float>(std::min(1.0, elapsed / length));
    if (done >= 1) running_ = false;
  }
  // The tick may stop or drop this animation.
  auto keep = shared_from_this();
  auto tick = tick_;
  if (tick) tick(done);
  return running_;
}

std::shared_ptr<Animation> NewAnimation(std::chrono::milliseconds duration, std::function<void(float)> tick) {
  return std::make_shared<Animation>(duration, std::move(tick));
}

}  // namespace gui
