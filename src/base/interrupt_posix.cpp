/*
 * While an InterruptWatch lives, SIGINT, SIGTERM and SIGHUP go to OnSignal, which only writes a
 * byte into a pipe whose write end is in g_wake_fd. A watcher thread waits on the read end and
 * calls cancel once per 'i' byte, outside signal context. The destructor restores the saved
 * handlers and stops the thread by writing 'q'.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include "base/interrupt.h"

namespace base {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler may only write: it wakes the watcher thread, which does the cancelling.
volatile std::sig_atomic_t g_wake_fd = -1;

// Saves and restores errno, since write may change it under the code the signal interrupted.
void OnSignal(int) {
  int saved = errno;
  const char byte = 'i';
  if (g_wake_fd >= 0) (void)!::write(g_wake_fd, &byte, 1);
  errno = saved;
}

}  // namespace

struct InterruptWatch::Impl {
  int pipe_fds[2] = {-1, -1};
  struct sigaction previous[std::size(kSignals)] = {};
  std::thread watcher;
};

InterruptWatch::InterruptWatch(CancelFunc cancel) : impl_(std::make_unique<Impl>()) {
  if (::pipe2(impl_->pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // interruptions then end the process as before
  g_wake_fd = impl_->pipe_fds[1];
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &impl_->previous[i]);
  impl_->watcher = std::thread([fd = impl_->pipe_fds[0], cancel] {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      // EINTR just repeats the wait; any other poll failure ends the thread.
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
      char byte = 0;
      // The read end is non-blocking, so this drains every waiting byte and stops when none is
      // left. A 'q' ends the thread even if more bytes follow it.
      while (::read(fd, &byte, 1) == 1) {
        if (byte == 'q') return;
        cancel();
      }
    }
  });
}

InterruptWatch::~InterruptWatch() {
  if (impl_->pipe_fds[0] < 0) return;
  // Handlers are restored and g_wake_fd cleared before the pipe closes, so a later signal neither
  // reaches OnSignal nor writes into the pipe.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &impl_->previous[i], nullptr);
  g_wake_fd = -1;
  const char quit = 'q';
  (void)!::write(impl_->pipe_fds[1], &quit, 1);
  impl_->watcher.join();
  ::close(impl_->pipe_fds[0]);
  ::close(impl_->pipe_fds[1]);
}

}  // namespace base
