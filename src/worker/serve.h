// The worker side of one session: reads the job file, connects back to the interface,
// proves the token, runs the read-only access check, takes one write request from the
// connection and reports every step as an event line.
#pragma once

#include <functional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "worker/protocol.h"

namespace worker {

extern const base::Error ErrMustProbeFirst;    // "writer sessions must begin with a read-only check"
extern const base::Error ErrSelectionChanged;  // "the USB selection changed after authentication"
extern const base::Error ErrNotConfirmed;      // "USB operation was not confirmed"

using EventWriter = std::function<void(Event)>;

// What the session runs: the access check (job.Probe) or a write (job.Request).
class JobRunner {
 public:
  virtual ~JobRunner() = default;
  virtual base::Error Run(const base::Context& ctx, const Job& job, const EventWriter& emit) = 0;
  // A skip byte arrived; it asks the running read-back to stop.
  virtual void Skip() = 0;
};

// One whole session with the given runner; the error is the worker's outcome.
base::Error ServeWith(const std::string& path, JobRunner& runner);

// The real worker: the access check and the engine on the Windows back end.
base::Error Serve(const std::string& path);

// Worker mode of the executable: 0, or 1 with the error's text as one line on stderr.
int Main(const std::string& request_path);

}  // namespace worker
