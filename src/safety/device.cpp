/*
 * Decides whether a drive may be erased and whether a fresh record still shows the drive the user
 * chose. Validate applies its rules in a fixed order and returns the first failure. Match
 * validates the fresh record before comparing it with the selection. Find locates the fresh record
 * by path and runs Match on it.
 */
#include "safety/device.h"

namespace safety {

base::Error Validate(const Device& d, std::int64_t required) {
  if (!d.Known || d.Path.empty() || d.Serial.empty() || d.Identity.empty()) {
    return base::Error::New("the drive's identity or system status could not be confirmed");
  }
  if (!d.Physical || !d.USB) return base::Error::New("only physical USB drives are allowed");
  if (d.System) return base::Error::New("this drive contains storage used by the operating system");
  if (d.ReadOnly) return base::Error::New("this drive is write protected");
  // Capacity must be at least 1 GiB, and required must lie in 0..Capacity inclusive.
  if (d.Capacity < kMinimumCapacity || required < 0 || required > d.Capacity) {
    return base::Error::New("this drive does not have enough capacity");
  }
  return {};
}

base::Error Match(const Device& selected, const Device& current, std::int64_t required) {
  if (base::Error err = Validate(current, required)) return err;
  // Name and Manufacturer are not compared, so a renamed drive still matches.
  if (selected.Path != current.Path || selected.Serial != current.Serial || selected.Identity != current.Identity ||
      selected.Capacity != current.Capacity) {
    return base::Error::New("the USB drive changed or was reconnected; select it again");
  }
  return {};
}

base::Result<Device> Find(const std::vector<Device>& list, const Device& selected, std::int64_t required) {
  const Device* found = nullptr;
  for (const Device& d : list) {
    if (d.Path != selected.Path) continue;
    // A second record with the same path fails the lookup even if both are identical, before
    // either record is validated.
    if (found) return base::Fail(base::Error::New("ambiguous physical device"));
    found = &d;
  }
  if (!found) return base::Fail(base::Error::New("the selected USB drive is no longer connected"));
  // Match's error is kept as the cause under a prefix. On success the list's own record is
  // returned, carrying any fields that differ from the selection.
  if (base::Error err = Match(selected, *found, required)) return base::Fail(base::Errorf("USB safety check: {}", err));
  return *found;
}

}  // namespace safety
