// Discovery of the physical USB disks of a Windows machine and their identity: vendor,
// product, serial, capacity, write protection, system status and an attachment
// identity that changes whenever the drive is plugged in again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "device/calls.h"
#include "safety/device.h"

namespace device {

// Issues one control code with no input into `out`; the bytes returned.
using control = std::function<base::Result<Dword>(Dword code, std::span<std::uint8_t> out)>;

struct diskFingerprint {
  std::string identity;  // 80 lower-case hex digits, no arrival part
  std::int64_t capacity = 0;
};

struct storageDescription {
  std::string serial;
  std::string vendor;
  std::string product;
  bool usb = false;
};

base::Result<diskFingerprint> windowsDiskFingerprint(const control& ctl);
base::Result<diskFingerprint> fingerprint(const OwnedHandle& disk);
base::Result<storageDescription> description(const OwnedHandle& disk);
// Disk number to last arrival time (100 ns since 1601, UTC).
base::Result<std::map<std::uint32_t, std::uint64_t>> arrivals(win32::Api& api);

base::Result<std::vector<safety::Device>> discover(win32::Api& api, const base::Context& ctx);

// The disk number of a disk or volume path, through a query-only handle.
base::Result<std::uint32_t> diskNumber(win32::Api& api, const std::string& path);

}  // namespace device
