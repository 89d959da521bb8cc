#include "ui/clock.h"

#include <algorithm>

namespace ui {
namespace {

class steady final : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  bool SleepUntil(const base::Context& ctx, TimePoint until) override { return !ctx.WaitUntil(until); }
  std::pair<base::Context, base::CancelFunc> WithDeadline(const base::Context& parent, TimePoint deadline) override {
    return base::WithDeadline(parent, deadline);
  }
};

}  // namespace

Clock& steadyClock() {
  static steady clock;
  return clock;
}

Clock::TimePoint fakeClock::Now() {
  std::lock_guard lock(mu_);
  return now_;
}

bool fakeClock::SleepUntil(const base::Context& ctx, TimePoint until) {
  // The registration wakes this waiter when ctx ends; it is dropped before returning.
  auto wake = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  ++sleepers_;
  cv_.wait(lock, [&] { return now_ >= until || ctx.Done(); });
  --sleepers_;
  return now_ >= until && !ctx.Done();
}

std::pair<base::Context, base::CancelFunc> fakeClock::WithDeadline(const base::Context& parent, TimePoint deadline) {
  auto [ctx, cancel] = base::WithCancel(parent);
  std::unique_lock lock(mu_);
  if (now_ >= deadline) {
    lock.unlock();
    cancel();
  } else {
    deadlines_.push_back({deadline, cancel});
  }
  return {ctx, cancel};
}

void fakeClock::Advance(Duration d) {
  std::vector<base::CancelFunc> due;
  {
    std::lock_guard lock(mu_);
    now_ += d;
    auto passed = std::stable_partition(deadlines_.begin(), deadlines_.end(),
                                        [this](const Deadline& x) { return x.at > now_; });
    for (auto it = passed; it != deadlines_.end(); ++it) due.push_back(it->cancel);
    deadlines_.erase(passed, deadlines_.end());
    cv_.notify_all();
  }
  for (auto& cancel : due) cancel();
}

int fakeClock::Sleepers() {
  std::lock_guard lock(mu_);
  return sleepers_;
}

}  // namespace ui
