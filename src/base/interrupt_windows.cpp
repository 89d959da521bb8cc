#include <windows.h>

#include <mutex>
#include <optional>

#include "base/interrupt.h"

namespace base {

namespace {

// The console handler runs on a thread of its own that the system starts.
std::mutex g_mu;
std::optional<CancelFunc> g_cancel;
HANDLE g_finished = nullptr;  // set when the watch ends: the clean-up is over

BOOL WINAPI OnConsoleEvent(DWORD type) {
  HANDLE finished = nullptr;
  {
    std::lock_guard lock(g_mu);
    if (!g_cancel) return FALSE;
    (*g_cancel)();
    finished = g_finished;
  }
  // After a close, log-off or shut-down event the process ends as soon as this returns, so
  // it waits for the clean-up (the system allows about five seconds).
  if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
    ::WaitForSingleObject(finished, 4500);
  }
  return TRUE;
}

}  // namespace

struct InterruptWatch::Impl {
  HANDLE finished = nullptr;
};

InterruptWatch::InterruptWatch(CancelFunc cancel) : impl_(std::make_unique<Impl>()) {
  impl_->finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    std::lock_guard lock(g_mu);
    g_cancel = std::move(cancel);
    g_finished = impl_->finished;
  }
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptWatch::~InterruptWatch() {
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  {
    std::lock_guard lock(g_mu);
    g_cancel.reset();
    g_finished = nullptr;
  }
  // The event stays open: a handler still waiting on it is released, and the process ends.
  if (impl_->finished) ::SetEvent(impl_->finished);
}

}  // namespace base
