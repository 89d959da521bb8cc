// Turns the user's interruption of a console process (Ctrl-C, SIGTERM, a closed terminal
// or console window) into the cancellation of a context, so that the work in progress
// stops at its next cancellation test and cleans up before the process ends.
#pragma once

#include <memory>

#include "base/context.h"

namespace base {

// While one lives, an interruption calls `cancel` instead of ending the process. One at a
// time per process; its destruction restores the previous handling.
class InterruptWatch {
 public:
  explicit InterruptWatch(CancelFunc cancel);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace base
