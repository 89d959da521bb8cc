/*
 * Implements cancellable contexts as a tree of shared State records, each linking weakly to its
 * children. Ending a context sets its error, wakes waiters, runs its done callbacks one at a time,
 * then ends every live child with the same error. Deadlines end contexts two ways: one
 * process-wide timer thread holds weak references and cancels each at its time, and CheckDeadline
 * notices a passed deadline lazily when Err, OnDone or a new child asks. No lock is held across a
 * callback or the walk into children.
 */
#include "base/context.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

// Compared by identity through Is or SameAs, so every ended context hands out one of these same
// two values.
const Error ErrCanceled = Error::New("context canceled");
const Error ErrDeadlineExceeded = Error::New("context deadline exceeded");

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  Error err;
  std::optional<Clock::time_point> deadline;
  // Weak so a parent never keeps an abandoned child alive; expired entries are pruned when
  // children are added.
  std::vector<std::weak_ptr<State>> children;
  std::map<std::uint64_t, std::function<void()>> callbacks;
  std::uint64_t next_id = 1;
  // Id of the callback Cancel is running now, 0 when none; Reset waits on cv until it differs from
  // its own id.
  std::uint64_t running_id = 0;
  std::thread::id running_thread;
  bool cancellable = true;
};

namespace {

void Cancel(const std::shared_ptr<Context::State>& s, const Error& why);

// Fires deadlines; one thread for the whole process, joined at exit.
class DeadlineTimer {
 public:
  static DeadlineTimer& Get() {
    static DeadlineTimer timer;
    return timer;
  }
  void Add(Clock::time_point at, std::weak_ptr<Context::State> s) {
    std::lock_guard lock(mu_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    // Prune entries whose contexts are gone so long-lived processes stay small.
    std::erase_if(queue_, [](const auto& e) { return e.second.expired(); });
    // A weak reference, so a pending deadline never keeps its context alive.
    queue_.emplace(at, std::move(s));
    cv_.notify_one();
  }
  ~DeadlineTimer() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
      cv_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Loop() {
    std::unique_lock lock(mu_);
    while (!stop_) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      if (Clock::now() < first->first) {
        // A copy: Add may erase this entry while the wait has the lock released.
        Clock::time_point at = first->first;
        // Wakes on timeout or on a notify from Add or the destructor; the loop then re-reads the
        // front, since Add may have put an earlier entry there.
        cv_.wait_until(lock, at);
        continue;
      }
      auto state = first->second.lock();
      queue_.erase(first);
      if (!state) continue;
      // Cancel runs callbacks and takes context locks, so the timer's lock is released meanwhile
      // and Add is never blocked behind it.
      lock.unlock();
      Cancel(state, ErrDeadlineExceeded);
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, std::weak_ptr<Context::State>> queue_;
  std::thread thread_;
  bool stop_ = false;
};

void Cancel(const std::shared_ptr<Context::State>& s, const Error& why) {
  std::vector<std::shared_ptr<Context::State>> children;
  std::unique_lock lock(s->mu);
  // The first reason wins; a repeated cancel does nothing, so callbacks never run twice.
  if (s->err) return;
  s->err = why;
  for (auto& w : s->children) {
    // Strong references taken under the lock keep the children alive for the cascade after
    // unlocking.
    if (auto c = w.lock()) children.push_back(std::move(c));
  }
  s->children.clear();
  s->cv.notify_all();
  // Each callback is taken out and run with the lock released, so it can call back into this
  // context without deadlock; running_id tells Reset which one is in flight.
  while (!s->callbacks.empty()) {
    auto it = s->callbacks.begin();
    auto fn = std::move(it->second);
    s->running_id = it->first;
    s->running_thread = std::this_thread::get_id();
    s->callbacks.erase(it);
    lock.unlock();
    fn();
    lock.lock();
    s->running_id = 0;
    s->cv.notify_all();
  }
  lock.unlock();
  // Children end after the parent's own callbacks, with the parent's lock no longer held.
  for (auto& c : children) Cancel(c, why);
}

// Lazily notices a passed deadline so Err() is exact without waiting for the timer.
void CheckDeadline(const std::shared_ptr<Context::State>& s) {
  std::optional<Clock::time_point> deadline;
  {
    std::lock_guard lock(s->mu);
    if (s->err) return;
    deadline = s->deadline;
  }
  if (deadline && Clock::now() >= *deadline) Cancel(s, ErrDeadlineExceeded);
}

std::shared_ptr<Context::State> NewChild(const std::shared_ptr<Context::State>& parent,
                                         std::optional<Clock::time_point> deadline) {
  auto child = std::make_shared<Context::State>();
  child->deadline = deadline;
  if (parent) {
    // Marks a parent whose deadline has passed as ended, so the child is cancelled instead of
    // linked.
    CheckDeadline(parent);
    std::unique_lock lock(parent->mu);
    // The child keeps the earlier deadline: a parent due in 1s with a requested 5s gives a child
    // due in 1s.
    if (parent->deadline && (!child->deadline || *parent->deadline < *child->deadline)) {
      child->deadline = parent->deadline;
    }
    if (parent->err) {
      Error why = parent->err;
      lock.unlock();
      Cancel(child, why);
      return child;
    }
    std::erase_if(parent->children, [](const auto& w) { return w.expired(); });
    parent->children.push_back(child);
  }
  return child;
}

}  // namespace

// A null state: Err is empty, Deadline is nullopt, WaitUntil only sleeps and OnDone never runs its
// function.
Context Context::Background() { return Context(nullptr); }

Error Context::Err() const {
  if (!state_) return {};
  CheckDeadline(state_);
  std::lock_guard lock(state_->mu);
  return state_->err;
}

std::optional<Clock::time_point> Context::Deadline() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool Context::WaitUntil(Clock::time_point until) const {
  if (!state_) {
    std::this_thread::sleep_until(until);
    return false;
  }
  std::unique_lock lock(state_->mu);
  while (!state_->err) {
    auto limit = until;
    // Example: until in 5s with a deadline in 2s wakes after 2s, finds the deadline passed and
    // ends the context here instead of waiting for the timer.
    if (state_->deadline && *state_->deadline < limit) limit = *state_->deadline;
    if (Clock::now() >= limit) break;
    state_->cv.wait_until(lock, limit);
  }
  if (state_->err) return true;
  bool expired = state_->deadline && Clock::now() >= *state_->deadline;
  lock.unlock();
  if (expired) {
    Cancel(state_, ErrDeadlineExceeded);
    return true;
  }
  return false;
}

void Context::Wait() const {
  while (!WaitUntil(Clock::now() + std::chrono::hours(24))) {
  }
}

Context::Registration Context::OnDone(std::function<void()> fn) const {
  Registration reg;
  if (!state_) return reg;
  CheckDeadline(state_);
  std::unique_lock lock(state_->mu);
  // Already ended: fn runs now on this thread and the empty registration returned unregisters
  // nothing.
  if (state_->err) {
    lock.unlock();
    fn();
    return reg;
  }
  reg.state_ = state_;
  // Ids start at 1, so 0 means no registration.
  reg.id_ = state_->next_id++;
  state_->callbacks.emplace(reg.id_, std::move(fn));
  return reg;
}

Context::Registration& Context::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    Reset();
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void Context::Registration::Reset() {
  if (!state_) return;
  std::unique_lock lock(state_->mu);
  state_->callbacks.erase(id_);
  // On the thread running the callback, waiting would never end; this lets a callback reset its
  // own registration.
  if (state_->running_thread != std::this_thread::get_id()) {
    state_->cv.wait(lock, [&] { return state_->running_id != id_; });
  }
  lock.unlock();
  state_.reset();
  id_ = 0;
}

void CancelFunc::operator()() const {
  if (state_) Cancel(state_, ErrCanceled);
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  // No timer of its own: an inherited deadline is enforced by the ancestor's timer through the
  // cascade, or by CheckDeadline.
  auto s = NewChild(parent.state_, std::nullopt);
  return {Context(s), CancelFunc(s)};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline) {
  auto s = NewChild(parent.state_, deadline);
  std::optional<Clock::time_point> effective;
  {
    std::lock_guard lock(s->mu);
    // Read after NewChild may have shortened it to the parent's, so the timer fires at the
    // effective time.
    effective = s->deadline;
  }
  if (effective) DeadlineTimer::Get().Add(*effective, s);
  return {Context(s), CancelFunc(s)};
}

}  // namespace base
