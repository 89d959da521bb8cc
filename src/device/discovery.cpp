/*
 * Lists the USB physical disks by probing \\.\PhysicalDrive0 through 255 with query-only handles
 * and joining each with data gathered first: protected volumes and a map from disk number to last
 * arrival time built from the disk device interfaces. A drive's identity joins the hex of its
 * extended device-number record with that arrival time, so the same drive reads differently after
 * being plugged in again. Drives that cannot be opened, are not on USB, lack an arrival time or
 * fail the boot or attribute query are left out silently; only fingerprint failures are kept, and
 * reported only when no drive was found.
 */
#include "device/discovery.h"

#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/unicode.h"
#include "device/storage.h"
#include "win32/layouts.h"

namespace device {

// ctl abstracts the control call, so the checks here run on any source of replies; fingerprint
// binds it to a real handle.
base::Result<diskFingerprint> windowsDiskFingerprint(const control& ctl) {
  using NumberEx = win32::StorageDeviceNumberEx;
  std::array<std::uint8_t, NumberEx::kLength> number{};
  auto n = ctl(win32::kIoctlStorageGetDeviceNumberEx, number);
  if (!n) return base::Fail(base::Errorf("cannot read disk identity: {}", n.error()));
  // A short reply would leave trailing record bytes zero, yet every byte goes into the identity.
  if (*n < number.size()) return base::Fail(base::Error::New("incomplete disk identity"));
  bool guid = false;
  // One non-zero byte anywhere in the GUID field is enough; an all-zero field fails the drive.
  for (std::size_t i = 0; i < sizeof(win32::Guid::bytes); ++i) guid = guid || number[NumberEx::kDeviceGuid + i] != 0;
  if (!guid) return base::Fail(base::Error::New("disk has no attachment GUID"));

  std::array<std::uint8_t, 4096> geometry{};
  auto g = ctl(win32::kIoctlDiskGetDriveGeometryEx, geometry);
  if (!g) return base::Fail(base::Errorf("cannot read disk capacity: {}", g.error()));
  if (*g < win32::DiskGeometryEx::kLength) return base::Fail(base::Error::New("incomplete disk geometry"));
  // DiskSize is read unsigned; as int64 a value with the top bit set turns negative and is refused
  // along with zero.
  auto capacity = static_cast<std::int64_t>(le64(geometry, win32::DiskGeometryEx::kDiskSize));
  if (capacity <= 0) return base::Fail(base::Error::New("invalid disk capacity"));

  diskFingerprint out;
  out.capacity = capacity;
  // Two lower-case hex digits per byte, e.g. 0x0a gives "0a", so the identity is twice the
  // record's length.
  for (auto b : number) out.identity += fmt::format("{:02x}", b);
  return out;
}

base::Result<diskFingerprint> fingerprint(const OwnedHandle& disk) {
  return windowsDiskFingerprint(
      [&](Dword code, std::span<std::uint8_t> out) { return ioctlResult(disk, code, {}, out); });
}

base::Result<storageDescription> description(const OwnedHandle& disk) {
  using Descriptor = win32::StorageDeviceDescriptor;
  // All zero: StorageDeviceProperty, PropertyStandardQuery.
  std::array<std::uint8_t, win32::StoragePropertyQuery::kLength> query{};
  std::array<std::uint8_t, 4096> reply{};
  if (auto err = ioctl(disk, win32::kIoctlStorageQueryProperty, query, reply)) return base::Fail(err);
  // The descriptor's own size must fit the 4096-byte reply; each string offset is still bounded by
  // cstr.
  if (le32(reply, Descriptor::kSize) > reply.size()) {
    return base::Fail(base::Error::New("storage descriptor is too large"));
  }
  storageDescription d;
  // A zero offset means the field is absent and yields an empty string.
  d.serial = cstr(reply, le32(reply, Descriptor::kSerialNumberOffset));
  d.vendor = cstr(reply, le32(reply, Descriptor::kVendorIdOffset));
  d.product = cstr(reply, le32(reply, Descriptor::kProductIdOffset));
  d.usb = le32(reply, Descriptor::kBusType) == win32::kBusTypeUsb;
  return d;
}

namespace {

struct DeviceInfoSet {
  win32::Api& api;
  win32::Handle h;
  // Frees the device information list on every return path of arrivals, the early failures
  // included.
  ~DeviceInfoSet() { (void)api.SetupDiDestroyDeviceInfoList(h); }
};

void put32(std::span<std::uint8_t> b, std::uint32_t v) {
  // Writes v little-endian into the first four bytes, e.g. 0x1234 as 34 12 00 00; arrivals uses it
  // to stamp each record's length at its start.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

base::Result<std::map<std::uint32_t, std::uint64_t>> arrivals(win32::Api& api) {
  win32::Handle set = 0;
  if (auto st = api.SetupDiGetClassDevsExW(win32::kGuidDevinterfaceDisk,
                                           win32::kDigcfPresent | win32::kDigcfDeviceInterface, &set);
      !st) {
    return base::Fail(win32::Failure(api, "SetupDiGetClassDevsExW", st));
  }
  DeviceInfoSet owner{api, set};
  // 8-byte alignment for the detail record, as Windows expects.
  auto detailStore = std::make_unique<std::uint64_t[]>(65536 / 8);
  std::span<std::uint8_t> detail(reinterpret_cast<std::uint8_t*>(detailStore.get()), 65536);
  std::map<std::uint32_t, std::uint64_t> out;
  // At most 1024 interfaces; running past that without reaching the end of the list is an error.
  for (Dword index = 0; index < 1024; ++index) {
    std::array<std::uint8_t, win32::SpDeviceInterfaceData::kLength> iface{};
    put32(iface, win32::SpDeviceInterfaceData::kLength);
    if (auto st = api.SetupDiEnumDeviceInterfaces(set, win32::kGuidDevinterfaceDisk, index, iface); !st) {
      // The normal end of the enumeration, returning the map built so far.
      if (st.error == win32::kErrorNoMoreItems) return out;
      return base::Fail(win32::Failure(api, "SetupDiEnumDeviceInterfaces", st));
    }
    // The detail buffer is reused, so zeroing keeps a shorter path from picking up the tail of the
    // previous one.
    std::memset(detail.data(), 0, detail.size());
    put32(detail, win32::SpDeviceInterfaceDetailDataW::kLength);
    alignas(8) std::array<std::uint8_t, win32::SpDevinfoData::kLength> devinfo{};
    put32(devinfo, win32::SpDevinfoData::kLength);
    if (auto st = api.SetupDiGetDeviceInterfaceDetailW(set, iface, detail, devinfo); !st) {
      return base::Fail(win32::Failure(api, "SetupDiGetDeviceInterfaceDetailW", st));
    }
    std::u16string path;
    // Reads UTF-16 units little-endian from the path field up to a NUL or the buffer's end.
    for (std::size_t at = win32::SpDeviceInterfaceDetailDataW::kDevicePath; at + 1 < detail.size(); at += 2) {
      auto unit = static_cast<char16_t>(le16(detail, at));
      if (unit == 0) break;
      path.push_back(unit);
    }
    std::array<std::uint8_t, win32::StorageDeviceNumber::kLength> number{};
    {
      auto h = handle(api, base::UTF16ToUTF8(path), 0);
      // An interface that cannot be opened or numbered is skipped, not treated as an error.
      if (!h) continue;
      if (ioctl(*h, win32::kIoctlStorageGetDeviceNumber, {}, number)) continue;
    }
    Dword type = 0;
    Dword required = 0;
    std::array<std::uint8_t, 8> value{};
    auto st =
        api.SetupDiGetDevicePropertyW(set, devinfo, win32::kDevpkeyDeviceLastArrivalDate, &type, value, &required);
    std::uint64_t arrival = le64(value, 0);
    // Needs a FILETIME of exactly 8 non-zero bytes; anything else drops the disk, which discover
    // then leaves out.
    if (!st || type != win32::kDevpropTypeFiletime || required != 8 || arrival == 0) continue;
    std::uint32_t disk = le32(number, win32::StorageDeviceNumber::kDeviceNumber);
    // Two interfaces on one disk number fail the whole scan instead of picking one arrival.
    if (out.contains(disk)) return base::Fail(base::Error::New("multiple PnP interfaces identify the same disk"));
    out[disk] = arrival;
  }
  return base::Fail(base::Error::New("too many disk interfaces"));
}

base::Result<std::uint32_t> diskNumber(win32::Api& api, const std::string& path) {
  // Access 0 opens for queries only, so the sharing rule of openRule gives no write lock.
  auto h = handle(api, path, 0);
  if (!h) return base::Fail(h.error());
  std::array<std::uint8_t, win32::StorageDeviceNumber::kLength> number{};
  if (auto err = ioctl(*h, win32::kIoctlStorageGetDeviceNumber, {}, number)) return base::Fail(err);
  return le32(number, win32::StorageDeviceNumber::kDeviceNumber);
}

base::Result<std::vector<safety::Device>> discover(win32::Api& api, const base::Context& ctx) {
  auto vols = volumes(api);
  if (!vols) return base::Fail(vols.error());
  auto guarded = protectedVolumes(api, *vols);
  if (!guarded) return base::Fail(guarded.error());
  auto arrived = arrivals(api);
  if (!arrived) return base::Fail(arrived.error());

  std::vector<safety::Device> list;
  std::vector<base::Error> failures;
  for (std::uint32_t n = 0; n < 256; ++n) {
    // Cancellation is checked before each drive, returning the context's error.
    if (auto err = ctx.Err()) return base::Fail(err);
    std::string path = fmt::format("\\\\.\\PhysicalDrive{}", n);
    auto h = handle(api, path, 0);
    if (!h) continue;
    auto desc = description(*h);
    // Drives that do not describe themselves or are not on the USB bus are skipped without a
    // record.
    if (!desc || !desc->usb) continue;
    auto print = fingerprint(*h);
    if (!print) {
      // The path prefixes the reason, e.g. "\\.\PhysicalDrive3: incomplete disk identity".
      failures.push_back(base::Errorf("{}: {}", path, print.error()));
      continue;
    }
    auto arrival = arrived->find(n);
    // Without an arrival time the identity would lack the part that changes on re-plugging, so the
    // drive is left out.
    if (arrival == arrived->end()) continue;
    auto boot = bootPartitions(*h);
    std::array<std::uint8_t, win32::GetDiskAttributes::kLength> attributes{};
    auto attrErr = ioctl(*h, win32::kIoctlDiskGetDiskAttributes, {}, attributes);
    (void)h->Close();  // a query-only handle: nothing to lose when closing fails
    // Both queries ran before the close; a failure of either drops the drive.
    if (!boot || attrErr) continue;

    safety::Device d;
    d.Path = path;
    d.Name = desc->product;
    d.Manufacturer = desc->vendor;
    d.Serial = desc->serial;
    // Fingerprint "0a1b…" with arrival 1234 gives "0a1b…:1234".
    d.Identity = fmt::format("{}:{}", print->identity, arrival->second);
    d.Capacity = print->capacity;
    d.USB = true;
    d.Physical = true;
    d.ReadOnly = (le64(attributes, win32::GetDiskAttributes::kAttributes) & win32::kDiskAttributeReadOnly) != 0;
    // A system drive is one holding a protected volume or, by bootPartitions, a boot partition.
    d.System = guarded->contains(n) || *boot;
    d.Known = true;
    list.push_back(std::move(d));
  }
  // Fingerprint failures matter only when no drive made the list; otherwise they are dropped.
  if (list.empty() && !failures.empty()) return base::Fail(base::Join(std::move(failures)));
  return list;
}

}  // namespace device
