// The simulated machine's replies: each Windows structure written at its published
// offsets (win32/layouts.h) from the description's records.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win32/api.h"
#include "win32/simulated_description.h"

namespace win32::sim {

using Bytes = std::vector<std::uint8_t>;

// The partition number of a whole disk's STORAGE_DEVICE_NUMBER(_EX).
inline constexpr std::uint32_t kWholeDisk = 0xFFFFFFFF;

// Description text as UTF-16.
std::u16string wide(std::string_view s);

// Little-endian integer of `size` bytes at `at`.
void put(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v, int size);
std::uint64_t get(std::span<const std::uint8_t> b, std::size_t at, int size);

// The English text Windows has for an error code; empty when it has none.
std::string systemMessage(Dword code);

// The device interface path through which the simulated machine reaches disk `number`.
std::string interfacePath(std::uint32_t number);

// Replies to the disk control codes.
Bytes storageDeviceDescriptor(const Disk& d);
Bytes storageDeviceNumberEx(const Disk& d);
Bytes diskGeometryEx(const Disk& d);
Bytes diskAttributes(const Disk& d);
Bytes driveLayout(const Disk& d);
// STORAGE_DEVICE_NUMBER of a whole disk (partition -1) or of a volume's partition.
Bytes storageDeviceNumber(std::uint32_t disk, std::uint32_t partition);
Bytes volumeDiskExtents(const Volume& v);

// SYSTEM_PAGEFILE_INFORMATION entries with their names after them; fails with
// STATUS_INFO_LENGTH_MISMATCH when `buffer` is too short. Name pointers are addresses
// inside `buffer`, as the real call returns them.
Status pageFileInformation(const std::vector<std::string>& names, std::span<std::uint8_t> buffer, Dword* returned);

// SetupDi records. `member` counts the device information set's members from 1 and is kept
// in the records' Reserved field.
void deviceInterfaceData(std::span<std::uint8_t> iface, const Guid& interfaceClass, std::uint64_t member);
std::uint64_t memberOf(std::span<const std::uint8_t> record, std::size_t reservedAt);
Status deviceInterfaceDetail(std::span<std::uint8_t> detail, std::span<std::uint8_t> devinfo, std::uint32_t disk,
                             std::uint64_t member);

}  // namespace win32::sim
