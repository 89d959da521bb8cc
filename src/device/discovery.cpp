#include "device/discovery.h"

#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "device/storage.h"

namespace device {

base::Result<diskFingerprint> windowsDiskFingerprint(const control& ctl) {
  std::array<std::uint8_t, 40> number{};
  auto n = ctl(kIoctlStorageGetDeviceNumberEx, number);
  if (!n) return base::Fail(base::Errorf("cannot read disk identity: {}", n.error()));
  if (*n < number.size()) return base::Fail(base::Error::New("incomplete disk identity"));
  bool guid = false;
  for (std::size_t i = 20; i < 36; ++i) guid = guid || number[i] != 0;
  if (!guid) return base::Fail(base::Error::New("disk has no attachment GUID"));

  std::array<std::uint8_t, 4096> geometry{};
  auto g = ctl(kIoctlDiskGetDriveGeometryEx, geometry);
  if (!g) return base::Fail(base::Errorf("cannot read disk capacity: {}", g.error()));
  if (*g < 32) return base::Fail(base::Error::New("incomplete disk geometry"));
  auto capacity = static_cast<std::int64_t>(le64(geometry, 24));
  if (capacity <= 0) return base::Fail(base::Error::New("invalid disk capacity"));

  diskFingerprint out;
  out.capacity = capacity;
  for (auto b : number) out.identity += fmt::format("{:02x}", b);
  return out;
}

base::Result<diskFingerprint> fingerprint(const OwnedHandle& disk) {
  return windowsDiskFingerprint([&](Dword code, std::span<std::uint8_t> out) { return ioctlResult(disk, code, {}, out); });
}

base::Result<storageDescription> description(const OwnedHandle& disk) {
  std::array<std::uint8_t, 12> query{};  // StorageDeviceProperty, PropertyStandardQuery
  std::array<std::uint8_t, 4096> reply{};
  if (auto err = ioctl(disk, kIoctlStorageQueryProperty, query, reply)) return base::Fail(err);
  // STORAGE_DEVICE_DESCRIPTOR: Size at 4, VendorIdOffset 12, ProductIdOffset 16,
  // SerialNumberOffset 24, BusType 28.
  if (le32(reply, 4) > reply.size()) return base::Fail(base::Error::New("storage descriptor is too large"));
  storageDescription d;
  d.serial = cstr(reply, le32(reply, 24));
  d.vendor = cstr(reply, le32(reply, 12));
  d.product = cstr(reply, le32(reply, 16));
  d.usb = le32(reply, 28) == 7;
  return d;
}

namespace {

struct DeviceInfoSet {
  win32::Api& api;
  win32::Handle h;
  ~DeviceInfoSet() { (void)api.SetupDiDestroyDeviceInfoList(h); }
};

void put32(std::span<std::uint8_t> b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

base::Result<std::map<std::uint32_t, std::uint64_t>> arrivals(win32::Api& api) {
  win32::Handle set = 0;
  if (auto st = api.SetupDiGetClassDevsExW(kGuidDevinterfaceDisk, win32::kDigcfPresent | win32::kDigcfDeviceInterface,
                                           &set);
      !st) {
    return base::Fail(win32::Failure(api, "SetupDiGetClassDevsExW", st));
  }
  DeviceInfoSet owner{api, set};
  // 8-byte alignment for the detail record, as Windows expects.
  auto detailStore = std::make_unique<std::uint64_t[]>(65536 / 8);
  std::span<std::uint8_t> detail(reinterpret_cast<std::uint8_t*>(detailStore.get()), 65536);
  std::map<std::uint32_t, std::uint64_t> out;
  for (Dword index = 0; index < 1024; ++index) {
    std::array<std::uint8_t, 32> iface{};
    put32(iface, 32);
    if (auto st = api.SetupDiEnumDeviceInterfaces(set, kGuidDevinterfaceDisk, index, iface); !st) {
      if (st.error == win32::kErrorNoMoreItems) return out;
      return base::Fail(win32::Failure(api, "SetupDiEnumDeviceInterfaces", st));
    }
    std::memset(detail.data(), 0, detail.size());
    put32(detail, 8);
    alignas(8) std::array<std::uint8_t, 32> devinfo{};
    put32(devinfo, 32);
    if (auto st = api.SetupDiGetDeviceInterfaceDetailW(set, iface, detail, devinfo); !st) {
      return base::Fail(win32::Failure(api, "SetupDiGetDeviceInterfaceDetailW", st));
    }
    std::u16string path;
    for (std::size_t at = 4; at + 1 < detail.size(); at += 2) {
      auto unit = static_cast<char16_t>(le16(detail, at));
      if (unit == 0) break;
      path.push_back(unit);
    }
    std::array<std::uint8_t, 12> number{};
    {
      auto h = handle(api, win32::ToUtf8(path), 0);
      if (!h) continue;
      if (ioctl(*h, kIoctlStorageGetDeviceNumber, {}, number)) continue;
    }
    Dword type = 0;
    Dword required = 0;
    std::array<std::uint8_t, 8> value{};
    auto st = api.SetupDiGetDevicePropertyW(set, devinfo, kDevpkeyLastArrivalDate, &type, value, &required);
    std::uint64_t arrival = le64(value, 0);
    if (!st || type != kDevpropTypeFiletime || required != 8 || arrival == 0) continue;
    std::uint32_t disk = le32(number, 4);  // STORAGE_DEVICE_NUMBER: DeviceType, DeviceNumber, PartitionNumber
    if (out.contains(disk)) return base::Fail(base::Error::New("multiple PnP interfaces identify the same disk"));
    out[disk] = arrival;
  }
  return base::Fail(base::Error::New("too many disk interfaces"));
}

base::Result<std::uint32_t> diskNumber(win32::Api& api, const std::string& path) {
  auto h = handle(api, path, 0);
  if (!h) return base::Fail(h.error());
  std::array<std::uint8_t, 12> number{};
  if (auto err = ioctl(*h, kIoctlStorageGetDeviceNumber, {}, number)) return base::Fail(err);
  return le32(number, 4);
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
    if (auto err = ctx.Err()) return base::Fail(err);
    std::string path = fmt::format("\\\\.\\PhysicalDrive{}", n);
    auto h = handle(api, path, 0);
    if (!h) continue;
    auto desc = description(*h);
    if (!desc || !desc->usb) continue;
    auto print = fingerprint(*h);
    if (!print) {
      failures.push_back(base::Errorf("{}: {}", path, print.error()));
      continue;
    }
    auto arrival = arrived->find(n);
    if (arrival == arrived->end()) continue;
    auto boot = bootPartitions(*h);
    std::array<std::uint8_t, 16> attributes{};
    auto attrErr = ioctl(*h, kIoctlDiskGetDiskAttributes, {}, attributes);
    (void)h->Close();  // a query-only handle: nothing to lose when closing fails
    if (!boot || attrErr) continue;

    safety::Device d;
    d.Path = path;
    d.Name = desc->product;
    d.Manufacturer = desc->vendor;
    d.Serial = desc->serial;
    d.Identity = fmt::format("{}:{}", print->identity, arrival->second);
    d.Capacity = print->capacity;
    d.USB = true;
    d.Physical = true;
    d.ReadOnly = (le64(attributes, 8) & 0x2) != 0;
    d.System = guarded->contains(n) || *boot;
    d.Known = true;
    list.push_back(std::move(d));
  }
  if (list.empty() && !failures.empty()) return base::Fail(base::Join(std::move(failures)));
  return list;
}

}  // namespace device
