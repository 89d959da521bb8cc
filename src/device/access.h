// The access probes run around a worker session: before asking for administrator rights,
// and with them, each checks that the selected drive is still there and still the same.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "device/backend.h"
#include "safety/device.h"

namespace device {

// Optional back-end capabilities; no back end of this program offers them today.
class userAccessRequester {
 public:
  virtual ~userAccessRequester() = default;
  virtual base::Error RequestUserAccess(const base::Context& ctx, const safety::Device& device) = 0;
};

class accessProber {
 public:
  virtual ~accessProber() = default;
  virtual base::Error ProbeAccess(const base::Context& ctx, const safety::Device& device) = 0;
};

base::Error CheckUserAccess(const base::Context& ctx, const safety::Device& device);
base::Error CheckPrivilegedAccess(const base::Context& ctx, const safety::Device& device);

base::Error checkUserAccess(const base::Context& ctx, Backend& backend, const safety::Device& device);
base::Error checkPrivilegedAccess(const base::Context& ctx, Backend& backend, const safety::Device& device);

}  // namespace device
