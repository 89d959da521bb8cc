/*
 * Counts outstanding tasks under one mutex and wakes waiters on the condition variable whenever
 * the count falls to zero or below. Go raises the count and starts a thread that, when fn returns,
 * marks its list entry finished and lowers the count in one locked step. Add and Done move the
 * count directly for work started elsewhere. Wait blocks on the count, then joins the finished
 * threads.
 */
#include "base/wait_group.h"

#include <vector>

namespace base {

void WaitGroup::Add(int n) {
  std::lock_guard lock(mu_);
  count_ += n;
  if (count_ <= 0) cv_.notify_all();
}

void WaitGroup::Done() { Add(-1); }

void WaitGroup::Go(std::function<void()> fn) {
  std::unique_lock lock(mu_);
  JoinFinished(lock);
  ++count_;
  tasks_.emplace_back();
  // A std::list iterator stays valid while other entries are erased, so the thread can hold its
  // own entry for its whole life.
  auto it = std::prev(tasks_.end());
  it->thread = std::thread([this, it, fn = std::move(fn)] {
    fn();
    std::lock_guard inner(mu_);
    it->finished = true;
    --count_;
    cv_.notify_all();
  });
}

// Joins threads that already ended so a long-lived group does not pile them up.
void WaitGroup::JoinFinished(std::unique_lock<std::mutex>& lock) {
  std::vector<std::thread> done;
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->finished) {
      done.push_back(std::move(it->thread));
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
  // Joins run without the lock, so other tasks can finish and callers can start new ones
  // meanwhile; the list entries were already removed under the lock.
  lock.unlock();
  for (auto& t : done) t.join();
  lock.lock();
}

void WaitGroup::Wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return count_ <= 0; });
  JoinFinished(lock);
}

}  // namespace base
