// Test support: a clock for the creator window that only moves when told to; waiters
// wake as their deadline is passed or their context ends.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "ui/clock.h"

namespace ui {

class fakeClock final : public Clock {
 public:
  TimePoint Now() override;
  bool SleepUntil(const base::Context& ctx, TimePoint until) override;
  std::pair<base::Context, base::CancelFunc> WithDeadline(const base::Context& parent, TimePoint deadline) override;

  void Advance(Duration d);
  // Tasks waiting in SleepUntil right now.
  int Sleepers();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  TimePoint now_{std::chrono::hours(1)};
  int sleepers_ = 0;
  struct Deadline {
    TimePoint at;
    base::CancelFunc cancel;
  };
  std::vector<Deadline> deadlines_;
};

inline Clock::TimePoint fakeClock::Now() {
  std::lock_guard lock(mu_);
  return now_;
}

inline bool fakeClock::SleepUntil(const base::Context& ctx, TimePoint until) {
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

inline std::pair<base::Context, base::CancelFunc> fakeClock::WithDeadline(const base::Context& parent,
                                                                          TimePoint deadline) {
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

inline void fakeClock::Advance(Duration d) {
  std::vector<base::CancelFunc> due;
  {
    std::lock_guard lock(mu_);
    now_ += d;
    auto passed =
        std::stable_partition(deadlines_.begin(), deadlines_.end(), [this](const Deadline& x) { return x.at > now_; });
    for (auto it = passed; it != deadlines_.end(); ++it) due.push_back(it->cancel);
    deadlines_.erase(passed, deadlines_.end());
    cv_.notify_all();
  }
  for (auto& cancel : due) cancel();
}

inline int fakeClock::Sleepers() {
  std::lock_guard lock(mu_);
  return sleepers_;
}

}  // namespace ui
