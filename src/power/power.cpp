/*
 * Holds off automatic sleep around one operation by setting the execution state on a dedicated
 * thread and clearing it from that same thread. during checks the context, acquires, runs the work
 * only if the context is still live, then always releases and joins both errors. A Holder's thread
 * posts the set result, waits for a stop, then posts the let-go result, and callers wait on the
 * shared condition variable for each. The release function shares ownership of the Holder, so
 * destroying its last copy stops and joins the thread.
 */
#include "power/power.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "win32/api.h"

namespace power {

namespace {

constexpr std::uint32_t kHold = win32::kEsContinuous | win32::kEsSystemRequired;
constexpr std::uint32_t kLetGo = win32::kEsContinuous;

// One hold: the thread that set it, and the results passed back from it.
class Holder {
 public:
  explicit Holder(std::function<base::Error(std::uint32_t)> set) : set_(std::move(set)) {
    thread_ = std::thread([this] { run(); });
  }
  ~Holder() {
    stop();
    thread_.join();
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  base::Error taken() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return set_result_.has_value(); });
    return *set_result_;
  }

  base::Error release() {
    // call_once lets only the first caller stop the thread and wait for the result. Concurrent
    // callers block until stored_ is written, and every later call returns that same value.
    std::call_once(once_, [&] {
      stop();
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return release_result_.has_value(); });
      stored_ = *release_result_;
    });
    return stored_;
  }

 private:
  void run() {
    base::Error err = set_(kHold);
    {
      std::lock_guard lock(mu_);
      set_result_ = err;
    }
    cv_.notify_all();
    // After a failed set nothing is held, so the thread ends without waiting for a stop. The
    // destructor's stop then only sets a flag before the join.
    if (err) return;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_; });
    }
    err = set_(kLetGo);
    {
      std::lock_guard lock(mu_);
      release_result_ = err;
    }
    cv_.notify_all();
  }

  void stop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
  }

  std::function<base::Error(std::uint32_t)> set_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::optional<base::Error> set_result_;
  std::optional<base::Error> release_result_;
  std::once_flag once_;
  base::Error stored_;
  std::thread thread_;  // last: started once everything it uses exists
};

}  // namespace

base::Error During(const base::Context& ctx, const Work& work) { return during(ctx, acquire, work); }

base::Error during(const base::Context& ctx, const Acquire& acquireHold, const Work& work) {
  if (auto err = ctx.Err()) return err;
  auto release = acquireHold(ctx);
  if (!release) {
    return base::Errorf("could not prevent automatic sleep; check power settings before retrying: {}", release.error());
  }
  base::Error result = ctx.Err();
  if (!result) result = work();
  return base::Join({result, (*release)()});
}

base::Result<Release> acquire(const base::Context&) { return acquireOn(win32::Current()); }

base::Result<Release> acquireOn(win32::Api& api) {
  return holdExecutionState([&api](std::uint32_t flags) -> base::Error {
    win32::Dword previous = 0;
    auto st = api.SetThreadExecutionState(flags, &previous);
    if (st) return {};
    std::string cause =
        st.error == 0 ? "no error code was set" : win32::Failure(api, "SetThreadExecutionState", st).message();
    return base::Error::New(fmt::format("SetThreadExecutionState failed: {}", cause));
  });
}

base::Result<Release> holdExecutionState(std::function<base::Error(std::uint32_t)> set) {
  auto holder = std::make_shared<Holder>(std::move(set));
  // On failure the holder is dropped here. Its thread has already returned, so the destructor's
  // join does not block.
  if (auto err = holder->taken()) return base::Fail(err);
  return Release([holder] { return holder->release(); });
}

}  // namespace power
