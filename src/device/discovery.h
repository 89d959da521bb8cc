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

inline constexpr Dword kIoctlStorageQueryProperty = 0x2D1400;
inline constexpr Dword kIoctlStorageGetDeviceNumberEx = 0x2D1084;
inline constexpr Dword kIoctlDiskGetDriveGeometryEx = 0x700A0;
inline constexpr Dword kIoctlStorageGetDeviceNumber = 0x2D1080;
inline constexpr Dword kIoctlDiskGetDiskAttributes = 0x700F0;

// {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}
inline constexpr win32::Guid kGuidDevinterfaceDisk = {
    {0x07, 0x63, 0xF5, 0x53, 0xBF, 0xB6, 0xD0, 0x11, 0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
// DEVPKEY_Device_LastArrivalDate: {83DA6326-97A6-4088-9453-A1923F573B29}, 102.
inline constexpr win32::PropertyKey kDevpkeyLastArrivalDate = {
    {{0x26, 0x63, 0xDA, 0x83, 0xA6, 0x97, 0x88, 0x40, 0x94, 0x53, 0xA1, 0x92, 0x3F, 0x57, 0x3B, 0x29}}, 102};
inline constexpr Dword kDevpropTypeFiletime = 0x10;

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
