/*
 * Draws eight dots on a circle, brightest at a lead position that moves with the phase and fading
 * behind it. Start makes one repeating one-second Animation on first use and restarts it later;
 * each tick stores the fraction done as phase_ and refreshes, which recolours and relays the dots.
 */
#include "gui/activity.h"

#include <array>
#include <cmath>

#include "gui/animation.h"
#include "gui/canvas.h"

namespace gui {
namespace {

constexpr int kDots = 8;

class ActivityRenderer : public WidgetRenderer {
 public:
  explicit ActivityRenderer(Activity& a) : activity_(a) {
    for (auto& d : dots_) d = std::make_shared<Circle>();
  }
  // A side of 40 gives dots 8 wide on radius 16, so their outer edges reach exactly 20 from the
  // centre; Move takes the top-left corner, hence minus dot / 2.
  void Layout(gui::Size size) override {
    float side = std::min(size.width, size.height);
    float dot = side / 5;
    float radius = (side - dot) / 2;
    Position centre{size.width / 2, size.height / 2};
    for (int i = 0; i < kDots; ++i) {
      double angle = 2 * M_PI * i / kDots;
      dots_[i]->Move({centre.x + radius * static_cast<float>(std::cos(angle)) - dot / 2,
                      centre.y + radius * static_cast<float>(std::sin(angle)) - dot / 2});
      dots_[i]->Resize({dot, dot});
    }
  }
  gui::Size MinSize() override {
    float s = ThemeSize(&activity_, "iconInlineSize");
    return {s, s};
  }
  void Refresh() override {
    auto base = ThemeColor(&activity_, "foreground");
    // With phase 0.3, floor(2.4) puts the lead at dot 2.
    int lead = static_cast<int>(std::floor(activity_.Phase() * kDots)) % kDots;
    for (int i = 0; i < kDots; ++i) {
      // Dots behind the lead fade 28 per step: for lead 2, dot 3 has age 7 and alpha 255 - 196 =
      // 59.
      int age = (lead - i + kDots) % kDots;
      dots_[i]->FillColor = base.WithAlpha(static_cast<std::uint8_t>(255 - age * 28));
    }
    Layout(activity_.GetSize());
  }
  std::vector<CanvasObjectPtr> Objects() override { return {dots_.begin(), dots_.end()}; }

 private:
  Activity& activity_;
  std::array<std::shared_ptr<Circle>, kDots> dots_;
};

}  // namespace

Activity::~Activity() {
  if (animation_) animation_->Stop();
}

void Activity::Start() {
  if (running_) return;
  running_ = true;
  if (!animation_) {
    // Weak, so the animation the widget owns cannot keep it alive; weak_from_this needs the
    // Activity held by a shared_ptr, as NewActivity makes it.
    std::weak_ptr<CanvasObject> weak = weak_from_this();
    animation_ = NewAnimation(std::chrono::milliseconds(1000), [weak](float done) {
      if (auto self = std::dynamic_pointer_cast<Activity>(weak.lock())) {
        self->phase_ = done;
        self->Refresh();
      }
    });
    animation_->Repeat = true;
  }
  animation_->Start();
  Refresh();
}

void Activity::Stop() {
  if (!running_) return;
  running_ = false;
  if (animation_) animation_->Stop();
  Refresh();
}

std::unique_ptr<WidgetRenderer> Activity::CreateRenderer() { return std::make_unique<ActivityRenderer>(*this); }

std::shared_ptr<Activity> NewActivity() { return std::make_shared<Activity>(); }

}  // namespace gui
