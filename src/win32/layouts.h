// The published x64 layouts of the structures that cross the facade as bytes. In each,
// k<Field> is the byte offset of that field and kLength the length of the fixed part;
// all integers are little-endian. The logic reads replies and the simulated machine
// writes them through these names only.
#pragma once

#include <cstddef>

namespace win32 {

// STORAGE_PROPERTY_QUERY (input of IOCTL_STORAGE_QUERY_PROPERTY).
struct StoragePropertyQuery {
  static constexpr std::size_t kPropertyId = 0, kQueryType = 4, kLength = 12;
};

// STORAGE_DEVICE_DESCRIPTOR; the texts it points at follow the fixed part.
struct StorageDeviceDescriptor {
  static constexpr std::size_t kVersion = 0, kSize = 4, kVendorIdOffset = 12, kProductIdOffset = 16,
                               kSerialNumberOffset = 24, kBusType = 28, kLength = 40;
};

// STORAGE_DEVICE_NUMBER_EX.
struct StorageDeviceNumberEx {
  static constexpr std::size_t kVersion = 0, kSize = 4, kFlags = 8, kDeviceType = 12, kDeviceNumber = 16,
                               kDeviceGuid = 20, kPartitionNumber = 36, kLength = 40;
};

// STORAGE_DEVICE_NUMBER.
struct StorageDeviceNumber {
  static constexpr std::size_t kDeviceType = 0, kDeviceNumber = 4, kPartitionNumber = 8, kLength = 12;
};

// DISK_GEOMETRY_EX: a DISK_GEOMETRY, then DiskSize.
struct DiskGeometryEx {
  static constexpr std::size_t kCylinders = 0, kMediaType = 8, kTracksPerCylinder = 12, kSectorsPerTrack = 16,
                               kBytesPerSector = 20, kDiskSize = 24, kLength = 32;
};

// GET_DISK_ATTRIBUTES.
struct GetDiskAttributes {
  static constexpr std::size_t kVersion = 0, kAttributes = 8, kLength = 16;
};

// DRIVE_LAYOUT_INFORMATION_EX; PARTITION_INFORMATION_EX entries start at kPartitionEntry.
struct DriveLayoutInformationEx {
  static constexpr std::size_t kPartitionStyle = 0, kPartitionCount = 4, kPartitionEntry = 48;
};

// PARTITION_INFORMATION_EX with its GPT part (PARTITION_INFORMATION_GPT at 32).
struct PartitionInformationEx {
  static constexpr std::size_t kPartitionStyle = 0, kPartitionNumber = 24, kIsServicePartition = 29,
                               kGptPartitionType = 32, kGptAttributes = 64, kLength = 144;
};

// VOLUME_DISK_EXTENTS; DISK_EXTENT entries start at kExtents.
struct VolumeDiskExtents {
  static constexpr std::size_t kNumberOfDiskExtents = 0, kExtents = 8;
};

// DISK_EXTENT.
struct DiskExtent {
  static constexpr std::size_t kDiskNumber = 0, kStartingOffset = 8, kExtentLength = 16, kLength = 24;
};

// SYSTEM_PAGEFILE_INFORMATION; PageFileName is a UNICODE_STRING.
struct SystemPageFileInformation {
  static constexpr std::size_t kNextEntryOffset = 0, kPageFileNameLength = 16, kPageFileNameMaximumLength = 18,
                               kPageFileNameBuffer = 24, kLength = 32;
};

// SP_DEVICE_INTERFACE_DATA.
struct SpDeviceInterfaceData {
  static constexpr std::size_t kCbSize = 0, kInterfaceClassGuid = 4, kFlags = 20, kReserved = 24, kLength = 32;
};

// SP_DEVICE_INTERFACE_DETAIL_DATA_W: cbSize counts the first character of DevicePath.
struct SpDeviceInterfaceDetailDataW {
  static constexpr std::size_t kCbSize = 0, kDevicePath = 4, kLength = 8;
};

// SP_DEVINFO_DATA.
struct SpDevinfoData {
  static constexpr std::size_t kCbSize = 0, kClassGuid = 4, kDevInst = 20, kReserved = 24, kLength = 32;
};

}  // namespace win32
