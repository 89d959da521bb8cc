#include "win32/simulated.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace win32 {

namespace {

using json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

constexpr Dword kErrorInvalidFunction = 1;
constexpr Dword kErrorSectorNotFound = 27;
constexpr Dword kErrorGenFailure = 31;
constexpr Dword kErrorMoreData = 234;
constexpr Dword kErrorNotFound = 1168;
constexpr Dword kErrorInvalidUserBuffer = 1784;
constexpr Dword kStatusInfoLengthMismatch = 0xC0000004;

constexpr Dword kIoctlQueryProperty = 0x2D1400;
constexpr Dword kIoctlNumberEx = 0x2D1084;
constexpr Dword kIoctlGeometryEx = 0x700A0;
constexpr Dword kIoctlNumber = 0x2D1080;
constexpr Dword kIoctlAttributes = 0x700F0;
constexpr Dword kIoctlLayoutEx = 0x70050;
constexpr Dword kIoctlExtents = 0x560000;
constexpr Dword kFsctlLock = 0x90018;
constexpr Dword kFsctlDismount = 0x90020;
constexpr Dword kFsctlUnlock = 0x9001C;

constexpr Guid kDiskInterface = {
    {0x07, 0x63, 0xF5, 0x53, 0xBF, 0xB6, 0xD0, 0x11, 0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr Guid kArrivalKey = {
    {0x26, 0x63, 0xDA, 0x83, 0xA6, 0x97, 0x88, 0x40, 0x94, 0x53, 0xA1, 0x92, 0x3F, 0x57, 0x3B, 0x29}};

void put(std::span<std::uint8_t> b, std::size_t at, std::uint64_t v, int size) {
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint64_t get(std::span<const std::uint8_t> b, std::size_t at, int size) {
  std::uint64_t v = 0;
  for (int i = 0; i < size; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
  return v;
}

Guid parseGuid(const std::string& hex) {
  Guid g;
  if (hex.size() != 32) throw std::invalid_argument("a GUID is 32 hex digits: " + hex);
  for (int i = 0; i < 16; ++i) g.bytes[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return g;
}

struct Disk {
  std::uint32_t number = 0;
  bool present = true;
  Dword bus = 7;
  std::string vendor, product, serial;
  Guid guid;
  std::int64_t size = 0;
  Dword sector = 512;
  Dword descriptorSize = 0;
  bool readOnly = false;
  std::optional<std::uint64_t> arrival;
  json layout;
  std::string contents;
  int interfaces = 1;  // device interfaces through which the disk is reached
};

struct Extent {
  std::uint32_t disk = 0;
  std::uint64_t offset = 0, length = 0;
};

struct Volume {
  std::string guid, nt;
  std::vector<std::string> mounts;
  std::vector<Extent> extents;
  bool inUse = false;
};

struct Failure {
  std::string call, path;
  Dword error = kErrorGenFailure;
  std::optional<Dword> control, returned;
};

struct Machine {
  std::string windowsDir = "C:\\Windows", systemDir = "C:\\Windows\\System32";
  std::vector<std::string> pageFiles;
  std::vector<Disk> disks;
  std::vector<Volume> volumes;
  std::vector<Failure> fails;
};

Machine parse(const json& j, const std::filesystem::path& dir) {
  Machine m;
  m.windowsDir = j.value("windows_dir", m.windowsDir);
  m.systemDir = j.value("system_dir", m.systemDir);
  m.pageFiles = j.value("page_files", std::vector<std::string>{});
  for (const auto& d : j.value("disks", json::array())) {
    Disk disk;
    disk.number = d.at("number").get<std::uint32_t>();
    disk.present = d.value("present", true);
    const json& bus = d.value("bus", json("usb"));
    if (bus.is_number()) {
      disk.bus = bus.get<Dword>();
    } else {
      static const std::map<std::string, Dword> kBus = {{"usb", 7}, {"sata", 11}, {"nvme", 17}};
      disk.bus = kBus.at(bus.get<std::string>());
    }
    disk.vendor = d.value("vendor", "");
    disk.product = d.value("product", "");
    disk.serial = d.value("serial", "");
    disk.guid = parseGuid(d.value("guid", fmt::format("{:032x}", disk.number + 1)));
    disk.size = d.value("size", std::int64_t{8} << 30);
    disk.sector = d.value("sector_size", Dword{512});
    disk.descriptorSize = d.value("descriptor_size", Dword{0});
    disk.readOnly = d.value("read_only", false);
    if (d.contains("arrival") && !d["arrival"].is_null()) disk.arrival = d["arrival"].get<std::uint64_t>();
    disk.layout = d.value("layout", json{{"style", "raw"}});
    disk.interfaces = d.value("interfaces", 1);
    if (d.contains("contents")) disk.contents = (dir / d["contents"].get<std::string>()).string();
    m.disks.push_back(std::move(disk));
  }
  for (const auto& v : j.value("volumes", json::array())) {
    Volume vol;
    vol.guid = v.at("guid").get<std::string>();
    vol.nt = v.value("nt", "");
    vol.mounts = v.value("mounts", std::vector<std::string>{});
    vol.inUse = v.value("in_use", false);
    for (const auto& e : v.at("extents")) {
      vol.extents.push_back({e.at("disk").get<std::uint32_t>(), e.value("offset", std::uint64_t{1} << 20),
                             e.value("length", std::uint64_t{1} << 30)});
    }
    m.volumes.push_back(std::move(vol));
  }
  for (const auto& f : j.value("fail", json::array())) {
    Failure fail;
    fail.call = f.at("call").get<std::string>();
    fail.path = f.value("path", "");
    fail.error = f.value("error", kErrorGenFailure);
    if (f.contains("control")) fail.control = f["control"].get<Dword>();
    if (f.contains("returned")) fail.returned = f["returned"].get<Dword>();
    m.fails.push_back(std::move(fail));
  }
  return m;
}

Bytes layoutBytes(const json& layout) {
  static const std::map<std::string, std::uint32_t> kStyle = {{"mbr", 0}, {"gpt", 1}, {"raw", 2}};
  static const std::map<std::string, std::string> kType = {
      {"efi", "28732ac11ff8d211ba4b00a0c93ec93b"},
      {"msr", "16e3c9e35c0bb84d817df92df00215ae"},
      {"recovery", "a4bb94ded106404da16abfd50179d6ac"},
      {"basic", "a2a0d0ebe5b9334487c068b6b72699c7"},
  };
  std::uint32_t style = kStyle.at(layout.value("style", "raw"));
  const json parts = layout.value("partitions", json::array());
  Bytes b(48 + 144 * parts.size(), 0);
  put(b, 0, style, 4);
  put(b, 4, parts.size(), 4);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const json& p = parts[i];
    std::size_t at = 48 + 144 * i;
    put(b, at, p.value("style", style), 4);
    put(b, at + 24, i + 1, 4);  // PartitionNumber
    b[at + 29] = p.value("service", false) ? 1 : 0;
    std::string type = p.value("type", "basic");
    Guid g = parseGuid(kType.contains(type) ? kType.at(type) : type);
    std::memcpy(b.data() + at + 32, g.bytes, 16);
    put(b, at + 64, p.value("attributes", std::uint64_t{0}), 8);
  }
  return b;
}

std::u16string wide(std::string_view s) {
  std::u16string out;
  ToUtf16(s, out);
  return out;
}

// Copies text and a NUL into a character buffer; false when it does not fit.
bool putText(std::span<char16_t> out, std::u16string_view text) {
  if (out.size() < text.size() + 1) return false;
  std::copy(text.begin(), text.end(), out.begin());
  out[text.size()] = 0;
  return true;
}

std::string interfacePath(std::uint32_t disk) {
  return fmt::format("\\\\?\\sim#disk#{}#{{53f56307-b6bf-11d0-94f2-00a0c91efb8b}}", disk);
}

enum class Kind { Disk, Volume, Find, DevInfo };

struct Open {
  Kind kind = Kind::Disk;
  std::string path;
  std::uint32_t disk = 0;
  Guid guid;
  std::optional<std::uint64_t> arrival;
  std::string volume;
  Dword access = 0, share = 0, flags = 0;
  std::uint64_t position = 0;
  std::size_t next = 0;                // volume search position
  std::vector<std::uint32_t> members;  // device information set
};

class Machine_ final : public Simulated {
 public:
  explicit Machine_(std::string path) : path_(std::move(path)) {}

  Status CreateFileW(std::u16string_view wpath, Dword access, Dword share, Dword disposition, Dword flags,
                     Handle* handle) override {
    std::lock_guard lock(mu_);
    std::string path = ToUtf8(wpath);
    if (auto st = begin("CreateFileW", path); !st) return st;
    if (disposition != kOpenExisting) return Status::Failed(kErrorInvalidParameter);
    Open o;
    o.path = path;
    o.access = access;
    o.share = share;
    o.flags = flags;
    if (auto n = diskOfPath(path)) {
      const Disk* d = disk(*n);
      if (d == nullptr) return Status::Failed(kErrorFileNotFound);
      o.kind = Kind::Disk;
      o.disk = d->number;
      o.guid = d->guid;
      o.arrival = d->arrival;
    } else if (path.starts_with("\\\\?\\Volume") && visible(volume(path.substr(10)))) {
      o.kind = Kind::Volume;
      o.volume = path.substr(10);
      // A locked volume is reachable only through its lock; query-only opens still work.
      if (locks_.contains(o.volume) && access != 0) return Status::Failed(kErrorAccessDenied);
    } else {
      return Status::Failed(kErrorFileNotFound);
    }
    for (const auto& [h, other] : handles_) {
      bool same = other.kind == o.kind && (o.kind == Kind::Disk ? other.disk == o.disk : other.volume == o.volume);
      if (same && conflicts(other, o)) return Status::Failed(kErrorSharingViolation);
    }
    *handle = add(std::move(o));
    return Status::Ok();
  }

  Status DeviceIoControl(Handle handle, Dword code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                         Dword* returned) override {
    std::lock_guard lock(mu_);
    Open* o = find(handle);
    if (o == nullptr) return Status::Failed(kErrorInvalidHandle);
    std::optional<Dword> cut;
    if (auto st = begin("DeviceIoControl", o->path, code, &cut); !st) return st;
    if (auto st = alive(*o); !st) return st;
    Bytes reply;
    if (auto st = control(handle, *o, code, in, reply); !st) return st;
    if (out.size() < reply.size() && code != kIoctlQueryProperty) return Status::Failed(kErrorInsufficientBuffer);
    std::size_t n = std::min(out.size(), reply.size());
    if (cut) n = std::min<std::size_t>(n, *cut);
    std::copy_n(reply.begin(), n, out.begin());
    *returned = static_cast<Dword>(n);
    return Status::Ok();
  }

  Status ReadFile(Handle handle, std::span<std::uint8_t> buffer, Dword* read) override {
    std::lock_guard lock(mu_);
    Open* o = find(handle);
    if (o == nullptr || o->kind != Kind::Disk) return Status::Failed(kErrorInvalidHandle);
    if (auto st = transfer("ReadFile", *o, buffer.data(), buffer.size(), kGenericRead); !st) return st;
    const Disk& d = *disk(o->disk);
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining(d, *o)));
    std::fill_n(buffer.begin(), n, 0);
    if (!d.contents.empty()) {
      std::ifstream f(d.contents, std::ios::binary);
      f.seekg(static_cast<std::streamoff>(o->position));
      f.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(n));
    }
    o->position += n;
    *read = static_cast<Dword>(n);
    return Status::Ok();
  }

  Status WriteFile(Handle handle, std::span<const std::uint8_t> buffer, Dword* written) override {
    std::lock_guard lock(mu_);
    Open* o = find(handle);
    if (o == nullptr || o->kind != Kind::Disk) return Status::Failed(kErrorInvalidHandle);
    if (auto st = transfer("WriteFile", *o, buffer.data(), buffer.size(), kGenericWrite); !st) return st;
    const Disk& d = *disk(o->disk);
    if (d.readOnly) return Status::Failed(kErrorWriteProtect);
    if (buffer.size() > remaining(d, *o)) return Status::Failed(kErrorSectorNotFound);
    if (mountedVolumeAt(d.number, o->position, buffer.size())) return Status::Failed(kErrorAccessDenied);
    if (d.contents.empty()) return Status::Failed(kErrorGenFailure);
    if (!std::filesystem::exists(d.contents)) std::ofstream(d.contents, std::ios::binary).flush();
    std::fstream f(d.contents, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(o->position));
    f.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    f.flush();
    if (!f) return Status::Failed(kErrorGenFailure);
    o->position += buffer.size();
    *written = static_cast<Dword>(buffer.size());
    return Status::Ok();
  }

  Status SetFilePointerEx(Handle handle, std::int64_t distance, Dword method, std::int64_t* position) override {
    std::lock_guard lock(mu_);
    Open* o = find(handle);
    if (o == nullptr || o->kind != Kind::Disk) return Status::Failed(kErrorInvalidHandle);
    if (auto st = begin("SetFilePointerEx", o->path); !st) return st;
    if (auto st = alive(*o); !st) return st;
    std::int64_t base = method == 0 ? 0 : method == 1 ? static_cast<std::int64_t>(o->position) : disk(o->disk)->size;
    if (method > 2 || base + distance < 0) return Status::Failed(kErrorInvalidParameter);
    o->position = static_cast<std::uint64_t>(base + distance);
    if (position != nullptr) *position = static_cast<std::int64_t>(o->position);
    return Status::Ok();
  }

  Status FlushFileBuffers(Handle handle) override {
    std::lock_guard lock(mu_);
    Open* o = find(handle);
    if (o == nullptr) return Status::Failed(kErrorInvalidHandle);
    if (auto st = begin("FlushFileBuffers", o->path); !st) return st;
    if (auto st = alive(*o); !st) return st;
    if (!(o->access & kGenericWrite)) return Status::Failed(kErrorAccessDenied);
    return Status::Ok();
  }

  Status CloseHandle(Handle handle) override {
    std::lock_guard lock(mu_);
    auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.kind == Kind::Find || it->second.kind == Kind::DevInfo) {
      return Status::Failed(kErrorInvalidHandle);
    }
    std::string path = it->second.path;
    unlock(handle);
    handles_.erase(it);
    return begin("CloseHandle", path);  // the handle is gone even when closing reports a failure
  }

  Status FindFirstVolumeW(std::span<char16_t> name, Handle* find) override {
    std::lock_guard lock(mu_);
    if (auto st = begin("FindFirstVolumeW", ""); !st) return st;
    Open o;
    o.kind = Kind::Find;
    Handle h = add(std::move(o));
    if (auto st = nextVolume(handles_[h], name); !st) {
      handles_.erase(h);
      return st;
    }
    *find = h;
    return Status::Ok();
  }

  Status FindNextVolumeW(Handle find, std::span<char16_t> name) override {
    std::lock_guard lock(mu_);
    auto it = handles_.find(find);
    if (it == handles_.end() || it->second.kind != Kind::Find) return Status::Failed(kErrorInvalidHandle);
    if (auto st = begin("FindNextVolumeW", ""); !st) return st;
    return nextVolume(it->second, name);
  }

  Status FindVolumeClose(Handle find) override {
    std::lock_guard lock(mu_);
    auto it = handles_.find(find);
    if (it == handles_.end() || it->second.kind != Kind::Find) return Status::Failed(kErrorInvalidHandle);
    handles_.erase(it);
    return Status::Ok();
  }

  Status GetVolumePathNamesForVolumeNameW(std::u16string_view wvolume, std::span<char16_t> names,
                                          Dword* returned) override {
    std::lock_guard lock(mu_);
    std::string name = ToUtf8(wvolume);
    if (auto st = begin("GetVolumePathNamesForVolumeNameW", name); !st) return st;
    if (!name.starts_with("\\\\?\\Volume") || !name.ends_with("\\")) return Status::Failed(kErrorInvalidParameter);
    const Volume* v = volume(name.substr(10, name.size() - 11));
    if (!visible(v)) return Status::Failed(kErrorFileNotFound);
    std::u16string list;
    for (const auto& m : v->mounts) list += wide(m) + u'\0';
    list += u'\0';
    *returned = static_cast<Dword>(list.size());
    if (names.size() < list.size()) return Status::Failed(kErrorMoreData);
    std::copy(list.begin(), list.end(), names.begin());
    return Status::Ok();
  }

  Status QueryDosDeviceW(std::u16string_view wdevice, std::span<char16_t> target, Dword* stored) override {
    std::lock_guard lock(mu_);
    std::string device = ToUtf8(wdevice);
    if (auto st = begin("QueryDosDeviceW", device); !st) return st;
    const Volume* v = device.starts_with("Volume") ? volume(device.substr(6)) : nullptr;
    if (!visible(v)) return Status::Failed(kErrorFileNotFound);
    std::u16string text = wide(v->nt) + u'\0' + u'\0';
    if (target.size() < text.size()) return Status::Failed(kErrorInsufficientBuffer);
    std::copy(text.begin(), text.end(), target.begin());
    *stored = static_cast<Dword>(text.size());
    return Status::Ok();
  }

  Status GetWindowsDirectoryW(std::span<char16_t> buffer, Dword* length) override {
    return folder("GetWindowsDirectoryW", true, buffer, length);
  }
  Status GetSystemDirectoryW(std::span<char16_t> buffer, Dword* length) override {
    return folder("GetSystemDirectoryW", false, buffer, length);
  }

  Status NtQuerySystemInformation(Dword infoClass, std::span<std::uint8_t> buffer, Dword* returned) override {
    std::lock_guard lock(mu_);
    if (auto st = begin("NtQuerySystemInformation", ""); !st) return st;
    if (infoClass != kSystemPageFileInformation) return Status::Failed(0xC0000003);  // STATUS_INVALID_INFO_CLASS
    std::size_t names = 32 * machine_.pageFiles.size();
    std::size_t total = names;
    for (const auto& p : machine_.pageFiles) total += 2 * wide(p).size();
    if (buffer.size() < total) return Status::Failed(kStatusInfoLengthMismatch);
    std::fill(buffer.begin(), buffer.end(), 0);
    std::size_t at = names;
    for (std::size_t i = 0; i < machine_.pageFiles.size(); ++i) {
      std::u16string name = wide(machine_.pageFiles[i]);
      std::size_t entry = 32 * i;
      put(buffer, entry, i + 1 < machine_.pageFiles.size() ? 32 : 0, 4);
      put(buffer, entry + 16, 2 * name.size(), 2);
      put(buffer, entry + 18, 2 * name.size(), 2);
      put(buffer, entry + 24, reinterpret_cast<std::uintptr_t>(buffer.data() + at), 8);
      for (char16_t c : name) put(buffer, (at += 2) - 2, c, 2);
    }
    *returned = static_cast<Dword>(total);
    return Status::Ok();
  }

  Status SetupDiGetClassDevsExW(const Guid& classGuid, Dword flags, Handle* set) override {
    std::lock_guard lock(mu_);
    if (auto st = begin("SetupDiGetClassDevsExW", ""); !st) return st;
    if (!(classGuid == kDiskInterface) || flags != (kDigcfPresent | kDigcfDeviceInterface)) {
      return Status::Failed(kErrorInvalidParameter);
    }
    Open o;
    o.kind = Kind::DevInfo;
    for (const auto& d : machine_.disks) {
      for (int i = 0; d.present && i < d.interfaces; ++i) o.members.push_back(d.number);
    }
    *set = add(std::move(o));
    return Status::Ok();
  }

  Status SetupDiEnumDeviceInterfaces(Handle set, const Guid& classGuid, Dword index,
                                     std::span<std::uint8_t> iface) override {
    std::lock_guard lock(mu_);
    Open* o = find(set);
    if (o == nullptr || o->kind != Kind::DevInfo) return Status::Failed(kErrorInvalidHandle);
    if (auto st = begin("SetupDiEnumDeviceInterfaces", ""); !st) return st;
    if (iface.size() < 32 || get(iface, 0, 4) != 32) return Status::Failed(kErrorInvalidUserBuffer);
    if (index >= o->members.size()) return Status::Failed(kErrorNoMoreItems);
    std::memcpy(iface.data() + 4, classGuid.bytes, 16);
    put(iface, 20, 1, 4);           // SPINT_ACTIVE
    put(iface, 24, index + 1, 8);   // Reserved: which member
    return Status::Ok();
  }

  Status SetupDiGetDeviceInterfaceDetailW(Handle set, std::span<const std::uint8_t> iface, std::span<std::uint8_t> detail,
                                          std::span<std::uint8_t> devinfo) override {
    std::lock_guard lock(mu_);
    Open* o = find(set);
    if (o == nullptr || o->kind != Kind::DevInfo) return Status::Failed(kErrorInvalidHandle);
    if (auto st = begin("SetupDiGetDeviceInterfaceDetailW", ""); !st) return st;
    std::uint64_t member = iface.size() >= 32 ? get(iface, 24, 8) : 0;
    if (member == 0 || member > o->members.size()) return Status::Failed(kErrorInvalidParameter);
    if (detail.size() < 8 || get(detail, 0, 4) != 8 || devinfo.size() < 32 || get(devinfo, 0, 4) != 32) {
      return Status::Failed(kErrorInvalidUserBuffer);
    }
    std::u16string path = wide(interfacePath(o->members[member - 1]));
    if (detail.size() < 4 + 2 * (path.size() + 1)) return Status::Failed(kErrorInsufficientBuffer);
    for (std::size_t i = 0; i <= path.size(); ++i) put(detail, 4 + 2 * i, i < path.size() ? path[i] : 0, 2);
    put(devinfo, 20, o->members[member - 1], 4);
    put(devinfo, 24, member, 8);
    return Status::Ok();
  }

  Status SetupDiGetDevicePropertyW(Handle set, std::span<const std::uint8_t> devinfo, const PropertyKey& key, Dword* type,
                                   std::span<std::uint8_t> value, Dword* required) override {
    std::lock_guard lock(mu_);
    Open* o = find(set);
    if (o == nullptr || o->kind != Kind::DevInfo) return Status::Failed(kErrorInvalidHandle);
    if (auto st = begin("SetupDiGetDevicePropertyW", ""); !st) return st;
    std::uint64_t member = devinfo.size() >= 32 ? get(devinfo, 24, 8) : 0;
    if (member == 0 || member > o->members.size()) return Status::Failed(kErrorInvalidParameter);
    const Disk* d = disk(o->members[member - 1]);
    if (!(key.fmtid == kArrivalKey) || key.pid != 102 || d == nullptr || !d->arrival) {
      return Status::Failed(kErrorNotFound);
    }
    *type = 0x10;
    *required = 8;
    if (value.size() < 8) return Status::Failed(kErrorInsufficientBuffer);
    put(value, 0, *d->arrival, 8);
    return Status::Ok();
  }

  Status SetupDiDestroyDeviceInfoList(Handle set) override {
    std::lock_guard lock(mu_);
    auto it = handles_.find(set);
    if (it == handles_.end() || it->second.kind != Kind::DevInfo) return Status::Failed(kErrorInvalidHandle);
    handles_.erase(it);
    return Status::Ok();
  }

  Status SetThreadExecutionState(Dword flags, Dword* previous) override {
    std::lock_guard lock(mu_);
    if (auto st = begin("SetThreadExecutionState", ""); !st) return st;
    auto& state = threadStates_[std::this_thread::get_id()];
    *previous = state == 0 ? kEsContinuous : state;
    if (flags & kEsContinuous) state = flags;
    states_.emplace_back(std::this_thread::get_id(), flags);
    return Status::Ok();
  }

  std::string MessageText(Dword code) override {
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
    if (code == kErrorBadMachine) {
      std::lock_guard lock(mu_);
      return "simulated Windows machine: " + loadError_;
    }
    auto it = kText.find(code);
    return it == kText.end() ? "" : it->second;
  }

  std::size_t OpenHandles() override {
    std::lock_guard lock(mu_);
    return handles_.size();
  }
  std::vector<std::string> LockedVolumes() override {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& [guid, h] : locks_) out.push_back(guid);
    return out;
  }
  std::vector<std::pair<std::thread::id, Dword>> ExecutionStates() override {
    std::lock_guard lock(mu_);
    return states_;
  }

 private:
  // Reads the description again if it changed, then applies any injected failure.
  Status begin(std::string_view call, std::string_view path, std::optional<Dword> code = {},
               std::optional<Dword>* cut = nullptr) {
    if (auto st = refresh(); !st) return st;
    for (const auto& f : machine_.fails) {
      if (f.call != call || (!f.path.empty() && path.find(f.path) == std::string_view::npos)) continue;
      if (f.control && f.control != code) continue;
      if (f.returned && cut != nullptr) {
        *cut = f.returned;
        continue;
      }
      return Status::Failed(f.error);
    }
    return Status::Ok();
  }

  Status refresh() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
      loadError_ = "cannot read " + path_;
      loaded_.clear();
      return Status::Failed(kErrorBadMachine);
    }
    if (text.str() == loaded_) return Status::Ok();
    try {
      machine_ = parse(json::parse(text.str()), std::filesystem::path(path_).parent_path());
      loaded_ = text.str();
      return Status::Ok();
    } catch (const std::exception& e) {
      loadError_ = path_ + ": " + e.what();
      loaded_.clear();
      return Status::Failed(kErrorBadMachine);
    }
  }

  static std::optional<std::uint32_t> diskOfPath(const std::string& path) {
    std::string_view rest;
    if (path.starts_with("\\\\.\\PhysicalDrive")) {
      rest = std::string_view(path).substr(17);
    } else if (path.starts_with("\\\\?\\sim#disk#") && path.ends_with("#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}")) {
      rest = std::string_view(path).substr(13, path.size() - 13 - 39);
    } else {
      return {};
    }
    if (rest.empty() || rest.size() > 3 || (rest.size() > 1 && rest[0] == '0')) return {};
    std::uint32_t n = 0;
    for (char c : rest) {
      if (c < '0' || c > '9') return {};
      n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return n;
  }

  const Disk* disk(std::uint32_t number) const {
    for (const auto& d : machine_.disks) {
      if (d.number == number && d.present) return &d;
    }
    return nullptr;
  }

  const Volume* volume(std::string_view guid) const {
    for (const auto& v : machine_.volumes) {
      if (v.guid == guid) return &v;
    }
    return nullptr;
  }

  // A volume is gone with any disk it lies on.
  bool visible(const Volume* v) const {
    if (v == nullptr) return false;
    return std::all_of(v->extents.begin(), v->extents.end(), [&](const Extent& e) { return disk(e.disk) != nullptr; });
  }

  // Windows' sharing check between an open handle and a new one.
  static bool conflicts(const Open& a, const Open& b) {
    auto refuses = [](const Open& holder, const Open& other) {
      return ((other.access & kGenericWrite) && !(holder.share & kFileShareWrite)) ||
             ((other.access & kGenericRead) && !(holder.share & kFileShareRead));
    };
    return refuses(a, b) || refuses(b, a);
  }

  Handle add(Open o) {
    Handle h = next_;
    next_ += 4;
    handles_[h] = std::move(o);
    return h;
  }

  Open* find(Handle h) {
    auto it = handles_.find(h);
    return it == handles_.end() ? nullptr : &it->second;
  }

  // A handle stays bound to the attachment it was opened on.
  Status alive(const Open& o) const {
    if (o.kind == Kind::Disk) {
      const Disk* d = disk(o.disk);
      if (d == nullptr || !(d->guid == o.guid) || d->arrival != o.arrival) {
        return Status::Failed(kErrorDeviceNotConnected);
      }
    } else if (o.kind == Kind::Volume && !visible(volume(o.volume))) {
      return Status::Failed(kErrorDeviceNotConnected);
    }
    return Status::Ok();
  }

  Status transfer(std::string_view call, const Open& o, const void* data, std::size_t size, Dword need) {
    if (auto st = begin(call, o.path); !st) return st;
    if (auto st = alive(o); !st) return st;
    if (!(o.access & need)) return Status::Failed(kErrorAccessDenied);
    if (o.flags & kFileFlagNoBuffering) {
      Dword sector = disk(o.disk)->sector;
      if (o.position % sector || size % sector || reinterpret_cast<std::uintptr_t>(data) % sector) {
        return Status::Failed(kErrorInvalidParameter);
      }
    }
    return Status::Ok();
  }

  static std::uint64_t remaining(const Disk& d, const Open& o) {
    auto size = static_cast<std::uint64_t>(d.size);
    return o.position >= size ? 0 : size - o.position;
  }

  bool mountedVolumeAt(std::uint32_t number, std::uint64_t offset, std::size_t size) const {
    for (const auto& v : machine_.volumes) {
      if (!visible(&v) || locks_.contains(v.guid) || dismounted_.contains(v.guid)) continue;
      for (const auto& e : v.extents) {
        if (e.disk == number && offset < e.offset + e.length && e.offset < offset + size) return true;
      }
    }
    return false;
  }

  void unlock(Handle h) {
    for (auto it = locks_.begin(); it != locks_.end();) {
      if (it->second == h) {
        dismounted_.erase(it->first);  // remounted on next use, as Windows does
        it = locks_.erase(it);
      } else {
        ++it;
      }
    }
  }

  Status control(Handle h, const Open& o, Dword code, std::span<const std::uint8_t> in, Bytes& reply) {
    if (o.kind == Kind::Volume) return volumeControl(h, o, code, reply);
    if (o.kind != Kind::Disk) return Status::Failed(kErrorInvalidHandle);
    const Disk& d = *disk(o.disk);
    switch (code) {
      case kIoctlQueryProperty: {
        if (in.size() < 12) return Status::Failed(kErrorInvalidParameter);
        reply.assign(40, 0);
        auto text = [&](std::size_t field, const std::string& s) {
          if (s.empty()) return;
          put(reply, field, reply.size(), 4);
          reply.insert(reply.end(), s.begin(), s.end());
          reply.push_back(0);
        };
        text(12, d.vendor);
        text(16, d.product);
        text(24, d.serial);
        // Raw device properties past the texts: the reply is cut to the caller's buffer
        // while Size still tells the whole length, as Windows does.
        if (reply.size() < d.descriptorSize) reply.resize(d.descriptorSize, 0);
        put(reply, 0, 40, 4);
        put(reply, 4, reply.size(), 4);
        put(reply, 28, d.bus, 4);
        return Status::Ok();
      }
      case kIoctlNumberEx:
        reply.assign(40, 0);
        put(reply, 0, 40, 4);
        put(reply, 4, 40, 4);
        put(reply, 12, 7, 4);
        put(reply, 16, d.number, 4);
        std::memcpy(reply.data() + 20, d.guid.bytes, 16);
        put(reply, 36, 0xFFFFFFFF, 4);
        return Status::Ok();
      case kIoctlGeometryEx:
        reply.assign(32, 0);
        put(reply, 0, static_cast<std::uint64_t>(d.size) / (255ull * 63 * d.sector), 8);
        put(reply, 8, d.bus == 7 ? 11 : 12, 4);
        put(reply, 12, 255, 4);
        put(reply, 16, 63, 4);
        put(reply, 20, d.sector, 4);
        put(reply, 24, static_cast<std::uint64_t>(d.size), 8);
        return Status::Ok();
      case kIoctlNumber:
        reply.assign(12, 0);
        put(reply, 0, 7, 4);
        put(reply, 4, d.number, 4);
        put(reply, 8, 0xFFFFFFFF, 4);
        return Status::Ok();
      case kIoctlAttributes:
        reply.assign(16, 0);
        put(reply, 0, 16, 4);
        put(reply, 8, d.readOnly ? 2 : 0, 8);
        return Status::Ok();
      case kIoctlLayoutEx:
        reply = layoutBytes(d.layout);
        return Status::Ok();
      default:
        return Status::Failed(kErrorInvalidFunction);
    }
  }

  Status volumeControl(Handle h, const Open& o, Dword code, Bytes& reply) {
    const Volume& v = *volume(o.volume);
    switch (code) {
      case kIoctlExtents:
        reply.assign(8 + 24 * v.extents.size(), 0);
        put(reply, 0, v.extents.size(), 4);
        for (std::size_t i = 0; i < v.extents.size(); ++i) {
          put(reply, 8 + 24 * i, v.extents[i].disk, 4);
          put(reply, 16 + 24 * i, v.extents[i].offset, 8);
          put(reply, 24 + 24 * i, v.extents[i].length, 8);
        }
        return Status::Ok();
      case kIoctlNumber:
        if (v.extents.size() != 1) return Status::Failed(kErrorInvalidFunction);
        reply.assign(12, 0);
        put(reply, 0, 7, 4);
        put(reply, 4, v.extents[0].disk, 4);
        put(reply, 8, 1, 4);
        return Status::Ok();
      case kFsctlLock: {
        if (v.inUse || locks_.contains(o.volume)) return Status::Failed(kErrorAccessDenied);
        for (const auto& [other, open] : handles_) {
          if (other != h && open.kind == Kind::Volume && open.volume == o.volume && open.access != 0) {
            return Status::Failed(kErrorAccessDenied);
          }
        }
        locks_[o.volume] = h;
        return Status::Ok();
      }
      case kFsctlDismount:
        if (!(o.access & kGenericWrite)) return Status::Failed(kErrorAccessDenied);
        dismounted_.insert(o.volume);
        return Status::Ok();
      case kFsctlUnlock: {
        auto it = locks_.find(o.volume);
        if (it == locks_.end() || it->second != h) return Status::Failed(kErrorNotLocked);
        unlock(h);
        return Status::Ok();
      }
      default:
        return Status::Failed(kErrorInvalidFunction);
    }
  }

  Status nextVolume(Open& search, std::span<char16_t> name) {
    while (search.next < machine_.volumes.size()) {
      const Volume& v = machine_.volumes[search.next++];
      if (!visible(&v)) continue;
      if (!putText(name, wide("\\\\?\\Volume" + v.guid + "\\"))) return Status::Failed(kErrorMoreData);
      return Status::Ok();
    }
    return Status::Failed(kErrorNoMoreFiles);
  }

  Status folder(std::string_view call, bool windows, std::span<char16_t> buffer, Dword* length) {
    std::lock_guard lock(mu_);
    if (auto st = begin(call, ""); !st) return st;
    std::u16string text = wide(windows ? machine_.windowsDir : machine_.systemDir);
    if (!putText(buffer, text)) {
      *length = static_cast<Dword>(text.size() + 1);
      return Status::Ok();
    }
    *length = static_cast<Dword>(text.size());
    return Status::Ok();
  }

  static constexpr Dword kErrorNotLocked = 158;

  std::mutex mu_;
  std::string path_;
  std::string loaded_;
  std::string loadError_;
  Machine machine_;
  std::map<Handle, Open> handles_;
  Handle next_ = 0x1000;
  std::map<std::string, Handle> locks_;
  std::set<std::string> dismounted_;
  std::map<std::thread::id, Dword> threadStates_;
  std::vector<std::pair<std::thread::id, Dword>> states_;
};

}  // namespace

std::unique_ptr<Simulated> NewSimulated(std::string path) { return std::make_unique<Machine_>(std::move(path)); }

base::Error EditMachine(const std::string& path, const std::function<void(nlohmann::json&)>& edit) {
  static std::atomic<unsigned> counter = 0;
  try {
    json j;
    {
      std::ifstream in(path, std::ios::binary);
      if (!in) return base::Error::New("cannot read " + path);
      j = json::parse(in);
    }
    edit(j);
    std::string tmp = fmt::format("{}.edit-{}", path, counter++);
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << j.dump(2);
      if (!out.flush()) return base::Error::New("cannot write " + tmp);
    }
    std::filesystem::rename(tmp, path);
  } catch (const std::exception& e) {
    return base::Error::New(fmt::format("cannot edit {}: {}", path, e.what()));
  }
  return {};
}

}  // namespace win32
