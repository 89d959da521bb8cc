// The real job runner of the elevated worker and the worker mode's entry.
#include <cstdio>
#include <memory>

#include "base/text_output.h"
#include "config/config.h"
#include "device/access.h"
#include "device/native.h"
#include "imaging/engine.h"
#include "power/power.h"
#include "worker/image.h"
#include "worker/serve.h"

namespace worker {

namespace {

using namespace std::chrono_literals;

// Time limit on the privileged access check that a probe job runs.
constexpr auto kAccessCheckLimit = 30s;

class Executor final : public JobRunner {
 public:
  base::Error Run(const base::Context& ctx, const Job& job, const EventWriter& emit) override {
    // Unconfirmed jobs are refused before anything else, probes included.
    if (!job.Request.Confirmed) return ErrNotConfirmed;
    // A probe only checks device access and returns; it never loads the key or the image.
    if (job.Probe) {
      auto [check_ctx, cancel] = base::WithTimeout(ctx, kAccessCheckLimit);
      base::Error err = device::CheckPrivilegedAccess(check_ctx, job.Request.Device);
      // Releases the timeout once the check is done.
      cancel();
      return err;
    }
    // The checking stage is reported before the key and image load, so progress appears even if
    // they fail.
    emit({.Stage = std::string(imaging::StageChecking), .Done = 0, .Total = 1});
    auto key = config::Key();
    if (!key) return key.error();
    auto image = OpenLocalImage(job.Request.Image);
    if (!image) return image.error();
    imaging::Engine engine;
    engine.Backend = device::New();
    engine.Key = std::move(*key);
    engine.Host = config::ImageHost();
    // control_ is shared with the request so that Skip can reach the running engine.
    imaging::Request request{control_, job.Request.Device, job.Request.Confirmed, job.Request.Image,
                             job.Request.Release};
    auto progress = [&emit](std::string_view stage, std::int64_t done, std::int64_t total) {
      emit({.Stage = std::string(stage), .Done = done, .Total = total});
    };
    // The engine runs inside power::During, and its error becomes this job's result.
    return power::During(ctx, [&] { return engine.Run(ctx, request, progress); });
  }

  // Skip's result is discarded.
  void Skip() override { (void)control_->Skip(); }

 private:
  std::shared_ptr<imaging::VerificationControl> control_ = std::make_shared<imaging::VerificationControl>();
};

}  // namespace

base::Error Serve(const std::string& path) {
  Executor executor;
  return ServeWith(path, executor);
}

// Writes any serving error to standard error and returns 1; returns 0 on success.
int Main(const std::string& request_path) {
  if (base::Error err = Serve(request_path)) {
    base::WriteText(stderr, err.message() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace worker
