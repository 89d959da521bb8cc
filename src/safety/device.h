// The drive record every component passes around, and the rules that decide whether a
// drive may be erased and whether a fresh discovery still shows the selected drive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace safety {

struct Device {
  std::string Path;
  std::string Name;
  std::string Manufacturer;
  std::string Serial;
  std::string Identity;
  std::int64_t Capacity = 0;
  bool USB = false;
  bool Physical = false;
  bool ReadOnly = false;
  bool System = false;
  bool Known = false;

  bool operator==(const Device&) const = default;
};

inline constexpr std::int64_t kMinimumCapacity = std::int64_t{1} << 30;

base::Error Validate(const Device& device, std::int64_t required);
base::Error Match(const Device& selected, const Device& current, std::int64_t required);
// The list's own record of the selected drive after Match; an empty record with any error.
base::Result<Device> Find(const std::vector<Device>& list, const Device& selected, std::int64_t required);

}  // namespace safety
