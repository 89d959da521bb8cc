// Test support: a clock for the creator window that only moves when told to; waiters
// wake as their deadline is passed or their context ends.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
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
  // Whether a task waits in SleepUntil for exactly this time: tells one timer from the
  // ticker and the message timers that also sleep.
  bool Sleeping(TimePoint until);
  // Contexts from WithDeadline whose deadline has not passed yet.
  int Deadlines();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  TimePoint now_{std::chrono::hours(1)};
  // The deadline of each task in SleepUntil.
  std::multiset<TimePoint> sleeping_;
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
  auto entry = sleeping_.insert(until);
  cv_.wait(lock, [&] { return now_ >= until || ctx.Done(); });
  sleeping_.erase(entry);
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
  return static_cast<int>(sleeping_.size());
}

inline bool fakeClock::Sleeping(TimePoint until) {
  std::lock_guard lock(mu_);
  return sleeping_.contains(until);
}

inline int fakeClock::Deadlines() {
  std::lock_guard lock(mu_);
  return static_cast<int>(deadlines_.size());
}

}  // namespace ui
