/*
 * Runs the two drive checks, each on a freshly created back end that is closed afterwards. Both
 * rediscover the drives and match the selected device with safety::Find before anything else.
 * checkPrivilegedAccess hands the match to the back end's ProbeAccess when it is an accessProber;
 * checkUserAccess asks a userAccessRequester for access and then rediscovers to confirm that the
 * same drive is still there. A back end without the capability passes unchecked.
 */
#include "device/access.h"

#include "base/log.h"
#include "device/native.h"

namespace device {

namespace {

template <typename Probe>
base::Error withNewBackend(Probe probe) {
  auto backend = New();
  base::Error err = probe(*backend);
  // The probe's answer is what was asked for; closing only lets go of what it opened.
  (void)backend->Close();
  return err;
}

}  // namespace

base::Error CheckUserAccess(const base::Context& ctx, const safety::Device& device) {
  // The lambda only borrows ctx and device, which outlive the call.
  return withNewBackend([&](Backend& b) { return checkUserAccess(ctx, b, device); });
}

base::Error CheckPrivilegedAccess(const base::Context& ctx, const safety::Device& device) {
  return withNewBackend([&](Backend& b) { return checkPrivilegedAccess(ctx, b, device); });
}

base::Error checkUserAccess(const base::Context& ctx, Backend& backend, const safety::Device& device) {
  auto* requester = dynamic_cast<userAccessRequester*>(&backend);
  // Without the capability this succeeds at once, without even discovering drives.
  if (requester == nullptr) return {};
  auto before = backend.Discover(ctx);
  if (!before) return before.error();
  auto found = safety::Find(*before, device, 0);
  if (!found) return found.error();
  if (auto err = requester->RequestUserAccess(ctx, *found)) return err;
  auto after = backend.Discover(ctx);
  if (!after) return after.error();
  // Matched against the record found before the request, so any change in what Find compares fails
  // the check.
  auto again = safety::Find(*after, *found, 0);
  if (again) return {};
  // Logs every device now at the old path, showing what changed, before failing.
  for (const auto& d : *after) {
    if (d.Path != found->Path) continue;
    base::Logf("USB access: {} changed: identity {} -> {}, capacity {} -> {}, same serial: {}", d.Path, found->Identity,
               d.Identity, found->Capacity, d.Capacity, d.Serial == found->Serial);
  }
  return base::Errorf("the USB drive changed while access was granted; select the USB again: {}", again.error());
}

base::Error checkPrivilegedAccess(const base::Context& ctx, Backend& backend, const safety::Device& device) {
  auto list = backend.Discover(ctx);
  if (!list) return list.error();
  auto found = safety::Find(*list, device, 0);
  if (!found) return found.error();
  // The probe runs on the freshly found record, not on the caller's copy.
  if (auto* prober = dynamic_cast<accessProber*>(&backend)) return prober->ProbeAccess(ctx, *found);
  return {};
}

}  // namespace device
