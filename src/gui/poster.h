// A handle for posting calls to the GUI thread from any thread. Copies share the
// application's queue and may outlive the application: once it (or its event loop) has
// ended, what is posted is dropped.
#pragma once

#include <functional>
#include <memory>

namespace gui {

class PostQueue;

class Poster {
 public:
  // A handle that posts nothing.
  Poster() = default;

  // Queues fn for the GUI thread; never waits for it. False when fn was dropped because
  // the application is gone or its loop has ended (or the handle is empty).
  bool Post(std::function<void()> fn) const;

 private:
  friend class App;
  explicit Poster(std::shared_ptr<PostQueue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<PostQueue> queue_;
};

}  // namespace gui
