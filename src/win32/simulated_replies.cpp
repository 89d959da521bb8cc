/*
 * Builds the byte replies the simulated Windows machine gives for disk control codes, page-file
 * queries and SetupDi records. Each field is written little-endian with put at the offsets from
 * win32/layouts.h. Each reply starts as a zero-filled buffer of its structure's length, so any
 * field left unset reads as zero. Variable-length replies append entries or text after that fixed
 * part. interfacePath forms the path that deviceInterfaceDetail writes, and memberOf reads back
 * the member index that deviceInterfaceData and deviceInterfaceDetail store.
 */
#include "win32/simulated_replies.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <fmt/format.h>

#include "base/unicode.h"
#include "win32/layouts.h"

namespace win32::sim {

namespace {

// Flags value stored in every interface record that deviceInterfaceData writes.
constexpr std::uint32_t kSpintActive = 1;

// What the simulated disks report as their geometry; only the sector size and the size
// matter to the logic.
constexpr std::uint64_t kTracksPerCylinder = 255;
constexpr std::uint64_t kSectorsPerTrack = 63;

}  // namespace

std::u16string wide(std::string_view s) {
  // Names from the machine's description; one that cannot convert is left empty.
  return base::UTF16FromUTF8(s).value_or(std::u16string());
}

// The caller must make sure at+size fits in b. For example, v=0x1234 with size=2 stores 0x34 and
// then 0x12.
void put(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v, int size) {
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t get(std::span<const std::uint8_t> b, std::size_t at, int size) {
  std::uint64_t v = 0;
  // Reads bytes in the same least-significant-first order that put writes, so get returns the low
  // size bytes of a value put there.
  for (int i = 0; i < size; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
  return v;
}

std::string systemMessage(Dword code) {
  // The map is built once, on the first call. Codes missing from it give an empty string.
  static const std::map<Dword, std::string> kText = {
      {kErrorInvalidFunction, "Incorrect function."},
      {kErrorFileNotFound, "The system cannot find the file specified."},
      {kErrorAccessDenied, "Access is denied."},
      {kErrorInvalidHandle, "The handle is invalid."},
      {kErrorNoMoreFiles, "There are no more files."},
      {kErrorWriteProtect, "The media is write protected."},
      {kErrorSectorNotFound, "The drive cannot find the sector requested."},
      {kErrorGenFailure, "A device attached to the system is not functioning."},
      {kErrorSharingViolation, "The process cannot access the file because it is being used by another process."},
      {kErrorInvalidParameter, "The parameter is incorrect."},
      {kErrorCallNotImplemented, "This function is not supported on this system."},
      {kErrorInsufficientBuffer, "The data area passed to a system call is too small."},
      {kErrorMoreData, "More data is available."},
      {kErrorNoMoreItems, "No more data is available."},
      {kErrorDeviceNotConnected, "The device is not connected."},
      {kErrorNotFound, "Element not found."},
      {kErrorInvalidUserBuffer, "The supplied user buffer is not valid for the requested operation."},
  };
  auto it = kText.find(code);
  return it == kText.end() ? "" : it->second;
}

std::string interfacePath(std::uint32_t number) {
  // The doubled braces emit literal braces around the GUID, so number 2 yields
  // \\?\sim#disk#2#{...}.
  return fmt::format("\\\\?\\sim#disk#{}#{{53f56307-b6bf-11d0-94f2-00a0c91efb8b}}", number);
}

Bytes storageDeviceDescriptor(const Disk& d) {
  using S = StorageDeviceDescriptor;
  // The fixed header comes first; each non-empty text is appended after it.
  Bytes reply(S::kLength, 0);
  auto text = [&](std::size_t field, const std::string& s) {
    if (s.empty()) return;
    // The field gets the reply's current end before the text is appended, so it points exactly at
    // the text's first byte. An empty string leaves the field at 0.
    put(reply, field, reply.size(), 4);
    reply.insert(reply.end(), s.begin(), s.end());
    // Each text is followed by a NUL terminator.
    reply.push_back(0);
  };
  text(S::kVendorIdOffset, d.vendor);
  text(S::kProductIdOffset, d.product);
  text(S::kSerialNumberOffset, d.serial);
  // Raw device properties past the texts: the reply is cut to the caller's buffer while
  // Size still tells the whole length, as Windows does.
  if (reply.size() < d.descriptorSize) reply.resize(d.descriptorSize, 0);
  // Version holds the fixed header length. Size is written after all appends and padding, so it
  // covers the whole reply.
  put(reply, S::kVersion, S::kLength, 4);
  put(reply, S::kSize, reply.size(), 4);
  // The description's bus value is stored unchanged as the bus type.
  put(reply, S::kBusType, d.bus, 4);
  return reply;
}

Bytes storageDeviceNumberEx(const Disk& d) {
  using S = StorageDeviceNumberEx;
  Bytes reply(S::kLength, 0);
  put(reply, S::kVersion, S::kLength, 4);
  put(reply, S::kSize, S::kLength, 4);
  put(reply, S::kDeviceType, kFileDeviceDisk, 4);
  put(reply, S::kDeviceNumber, d.number, 4);
  std::memcpy(reply.data() + S::kDeviceGuid, d.guid.bytes, sizeof d.guid.bytes);
  // Writes kWholeDisk here because this reply describes the whole disk, not one partition.
  put(reply, S::kPartitionNumber, kWholeDisk, 4);
  return reply;
}

Bytes diskGeometryEx(const Disk& d) {
  using S = DiskGeometryEx;
  Bytes reply(S::kLength, 0);
  auto size = static_cast<std::uint64_t>(d.size);
  // Cylinders are the size divided by 255*63*sector, truncated. For example, a 16 GiB disk with
  // 512-byte sectors gives 17179869184 / 8225280 = 2088.
  put(reply, S::kCylinders, size / (kTracksPerCylinder * kSectorsPerTrack * d.sector), 8);
  // A USB bus reports removable media; every other bus reports fixed media.
  put(reply, S::kMediaType, d.bus == kBusTypeUsb ? kRemovableMedia : kFixedMedia, 4);
  put(reply, S::kTracksPerCylinder, kTracksPerCylinder, 4);
  put(reply, S::kSectorsPerTrack, kSectorsPerTrack, 4);
  put(reply, S::kBytesPerSector, d.sector, 4);
  // DiskSize keeps the exact byte count, which the truncated cylinder count loses.
  put(reply, S::kDiskSize, size, 8);
  return reply;
}

Bytes diskAttributes(const Disk& d) {
  using S = GetDiskAttributes;
  Bytes reply(S::kLength, 0);
  put(reply, S::kVersion, S::kLength, 4);
  // The read-only bit is the only attribute this reply can set.
  put(reply, S::kAttributes, d.readOnly ? kDiskAttributeReadOnly : 0, 8);
  return reply;
}

Bytes driveLayout(const Disk& d) {
  using L = DriveLayoutInformationEx;
  using P = PartitionInformationEx;
  // The header is followed by one partition entry per partition. With no partitions, the reply is
  // just the header with a count of 0.
  Bytes reply(L::kPartitionEntry + P::kLength * d.partitions.size(), 0);
  put(reply, L::kPartitionStyle, d.layoutStyle, 4);
  put(reply, L::kPartitionCount, d.partitions.size(), 4);
  for (std::size_t i = 0; i < d.partitions.size(); ++i) {
    const Partition& p = d.partitions[i];
    std::span<std::uint8_t> entry = std::span(reply).subspan(L::kPartitionEntry + P::kLength * i, P::kLength);
    put(entry, P::kPartitionStyle, p.style, 4);
    // Partition numbers come from list position and start at 1, so the second partition gets 2.
    put(entry, P::kPartitionNumber, i + 1, 4);
    // This field is a single byte, not a 4-byte integer.
    entry[P::kIsServicePartition] = p.service ? 1 : 0;
    // The GPT type and attributes are written for every entry, whatever p.style holds.
    std::memcpy(entry.data() + P::kGptPartitionType, p.type.bytes, sizeof p.type.bytes);
    put(entry, P::kGptAttributes, p.attributes, 8);
  }
  return reply;
}

Bytes storageDeviceNumber(std::uint32_t disk, std::uint32_t partition) {
  using S = StorageDeviceNumber;
  Bytes reply(S::kLength, 0);
  put(reply, S::kDeviceType, kFileDeviceDisk, 4);
  put(reply, S::kDeviceNumber, disk, 4);
  put(reply, S::kPartitionNumber, partition, 4);
  return reply;
}

Bytes volumeDiskExtents(const Volume& v) {
  using S = VolumeDiskExtents;
  using E = DiskExtent;
  // The header is followed by one extent per entry, extent i sitting at kExtents + kLength*i.
  Bytes reply(S::kExtents + E::kLength * v.extents.size(), 0);
  put(reply, S::kNumberOfDiskExtents, v.extents.size(), 4);
  for (std::size_t i = 0; i < v.extents.size(); ++i) {
    std::size_t at = S::kExtents + E::kLength * i;
    put(reply, at + E::kDiskNumber, v.extents[i].disk, 4);
    put(reply, at + E::kStartingOffset, v.extents[i].offset, 8);
    put(reply, at + E::kExtentLength, v.extents[i].length, 8);
  }
  return reply;
}

Status pageFileInformation(const std::vector<std::string>& names, std::span<std::uint8_t> buffer, Dword* returned) {
  using S = SystemPageFileInformation;
  std::size_t entries = S::kLength * names.size();
  std::size_t total = entries;
  // Names are stored as UTF-16 without terminators. Two names of 10 and 5 characters need
  // 2*kLength + 30 bytes.
  for (const auto& n : names) total += 2 * wide(n).size();
  // A short buffer fails here, before any byte of it is written.
  if (buffer.size() < total) return Status::Failed(kStatusInfoLengthMismatch);
  // Zeroes the whole buffer, including any bytes past total.
  std::fill(buffer.begin(), buffer.end(), 0);
  std::size_t at = entries;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::u16string name = wide(names[i]);
    std::size_t entry = S::kLength * i;
    // Entries are contiguous, so each entry's next offset is kLength; the last entry gets 0.
    put(buffer, entry + S::kNextEntryOffset, i + 1 < names.size() ? S::kLength : 0, 4);
    put(buffer, entry + S::kPageFileNameLength, 2 * name.size(), 2);
    // Length and MaximumLength are equal in bytes because no terminator is stored.
    put(buffer, entry + S::kPageFileNameMaximumLength, 2 * name.size(), 2);
    // Stores the real address of this name's first unit inside buffer. It stays valid only while
    // the caller's buffer stays in place.
    put(buffer, entry + S::kPageFileNameBuffer, reinterpret_cast<std::uintptr_t>(buffer.data() + at), 8);
    for (char16_t c : name) {
      put(buffer, at, c, 2);
      at += 2;
    }
  }
  *returned = static_cast<Dword>(total);
  return Status::Ok();
}

void deviceInterfaceData(std::span<std::uint8_t> iface, const Guid& interfaceClass, std::uint64_t member) {
  using S = SpDeviceInterfaceData;
  std::memcpy(iface.data() + S::kInterfaceClassGuid, interfaceClass.bytes, sizeof interfaceClass.bytes);
  put(iface, S::kFlags, kSpintActive, 4);
  // The 1-based member index rides in Reserved so memberOf can later recover which member a record
  // names.
  put(iface, S::kReserved, member, 8);
}

std::uint64_t memberOf(std::span<const std::uint8_t> record, std::size_t reservedAt) {
  // A record too short to hold 8 bytes at reservedAt yields 0, a value no member uses.
  return record.size() >= reservedAt + 8 ? get(record, reservedAt, 8) : 0;
}

Status deviceInterfaceDetail(std::span<std::uint8_t> detail, std::span<std::uint8_t> devinfo, std::uint32_t disk,
                             std::uint64_t member) {
  using D = SpDeviceInterfaceDetailDataW;
  std::u16string path = wide(interfacePath(disk));
  // Needs room for the path plus a UTF-16 NUL after kDevicePath; a 70-unit path needs
  // kDevicePath+142 bytes. A short buffer fails before anything is written.
  if (detail.size() < D::kDevicePath + 2 * (path.size() + 1)) return Status::Failed(kErrorInsufficientBuffer);
  // The loop runs one step past the last character to write the terminating 0.
  for (std::size_t i = 0; i <= path.size(); ++i) put(detail, D::kDevicePath + 2 * i, i < path.size() ? path[i] : 0, 2);
  // The devinfo record gets the disk number as DevInst and the same member index in Reserved as
  // the interface record.
  put(devinfo, SpDevinfoData::kDevInst, disk, 4);
  put(devinfo, SpDevinfoData::kReserved, member, 8);
  return Status::Ok();
}

}  // namespace win32::sim
