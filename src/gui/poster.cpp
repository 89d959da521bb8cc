#include "gui/poster.h"

#include <utility>

#include "gui/platform.h"
#include "gui/post_queue.h"

namespace gui {

bool Poster::Post(std::function<void()> fn) const { return queue_ && fn && queue_->Post(std::move(fn)); }

void PostQueue::SetPlatform(Platform* platform) {
  std::lock_guard lock(mu_);
  platform_ = platform;
}

bool PostQueue::Post(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  queue_.push_back(std::move(fn));
  // Under the lock, so the application cannot close the queue and drop its platform meanwhile.
  if (platform_) platform_->Wake();
  return true;
}

bool PostQueue::Open() {
  std::lock_guard lock(mu_);
  return !closed_;
}

void PostQueue::Close() {
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    platform_ = nullptr;
    dropped.swap(queue_);
  }
  // Destroyed outside the lock: what a call captured may post again (and be refused).
}

std::vector<std::function<void()>> PostQueue::Take() {
  std::vector<std::function<void()>> batch;
  std::lock_guard lock(mu_);
  if (!closed_) batch.swap(queue_);
  return batch;
}

}  // namespace gui
