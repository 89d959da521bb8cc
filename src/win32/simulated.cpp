/*
 * Simulates the Windows facade from a JSON machine description, which is re-read whenever its text
 * changes, so a running process sees edits made through EditMachine. Every call takes the one
 * mutex, then passes through begin, which refreshes the description and applies any injected
 * failures before the call's own logic runs. Opened disks, volumes, volume searches and
 * device-information sets all live in one handle map; each call checks the kind of handle it gets.
 * Volume locks, dismounts and per-thread execution states are kept beside the handle map, and
 * query members expose them. Reply bytes are built by helpers from simulated_replies.h using the
 * offsets in layouts.h.
 */
#include "win32/simulated.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/path.h"
#include "base/unicode.h"
#include "win32/layouts.h"
#include "win32/simulated_description.h"
#include "win32/simulated_replies.h"

namespace win32 {

namespace {

using json = nlohmann::json;
using namespace sim;

// Copies text and a NUL into a character buffer; false when it does not fit.
bool putText(std::span<char16_t> out, std::u16string_view text) {
  // The buffer needs one more slot than the text for the NUL. For example, a 5-character text
  // needs at least 6.
  if (out.size() < text.size() + 1) return false;
  std::copy(text.begin(), text.end(), out.begin());
  out[text.size()] = 0;
  return true;
}

// A caller-made SetupDi record: at least the structure's length, with cbSize set to it.
template <typename Layout>
bool sized(std::span<const std::uint8_t> record) {
  // The record must be long enough and must carry its own length in cbSize; a record that is too
  // short or has a wrong cbSize is refused with ERROR_INVALID_USER_BUFFER.
  return record.size() >= Layout::kLength && get(record, Layout::kCbSize, 4) == Layout::kLength;
}

// The handle map holds every kind, so each call checks the kind before using an entry.
enum class Kind { Disk, Volume, Find, DevInfo };

// Fields are filled according to kind. Disk handles keep the guid and arrival seen at open time so
// alive can tell a re-attached disk from the original.
struct Open {
  Kind kind = Kind::Disk;
  std::string path;
  std::uint32_t disk = 0;
  Guid guid;
  std::optional<std::uint64_t> arrival;
  std::string volume;
  Dword access = 0, share = 0, flags = 0;
  std::uint64_t position = 0;
  // Index of the next entry in machine_.volumes that the search looks at.
  std::size_t next = 0;                // volume search position
  // Disk numbers, one entry per device interface; a member's position plus 1 is what the SetupDi
  // records carry.
  std::vector<std::uint32_t> members;  // device information set
};

class Machine final : public Simulated {
 public:
  explicit Machine(std::string path) : path_(std::move(path)) {}

  Status CreateFileW(std::u16string_view wpath, Dword access, Dword share, Dword disposition, Dword flags,
                     Handle* handle) override {
    std::lock_guard lock(mu_);
    std::string path = base::UTF16ToUTF8(wpath);
    // Injected failures for CreateFileW are matched against the UTF-8 path, so a failure entry can
    // target one disk or volume by a piece of its name.
    if (auto st = begin("CreateFileW", path); !st) return st;
    if (disposition != kOpenExisting) return Status::Failed(kErrorInvalidParameter);
    Open o;
    o.path = path;
    o.access = access;
    o.share = share;
    o.flags = flags;
    // The path is tried first as a disk path, then as a volume GUID path (10 characters of prefix,
    // then the GUID part); anything else is not found.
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
    // Only handles of the same kind on the same disk number or volume GUID are compared for
    // sharing.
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
    // The injected failure may set cut instead of failing, which limits the bytes reported below.
    if (auto st = begin("DeviceIoControl", o->path, code, &cut); !st) return st;
    if (auto st = alive(*o); !st) return st;
    Bytes reply;
    if (auto st = control(handle, *o, code, in, reply); !st) return st;
    // Only the storage property query accepts a short output buffer and gets the first bytes of
    // its reply. For example, a 40-byte descriptor into a 12-byte buffer copies 12; any other code
    // fails with ERROR_INSUFFICIENT_BUFFER.
    if (out.size() < reply.size() && code != kIoctlStorageQueryProperty)
      return Status::Failed(kErrorInsufficientBuffer);
    std::size_t n = std::min(out.size(), reply.size());
    // cut limits the reply further, so code that parses it can be tested against truncated output.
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
    // The read stops at the end of the disk; at or past the end n is 0 and the call still
    // succeeds.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining(d, *o)));
    // The buffer is zeroed first, so a disk with no contents file, or a file shorter than the
    // disk, reads as zeros.
    std::fill_n(buffer.begin(), n, 0);
    if (!d.contents.empty()) {
      std::ifstream f(base::PathFromUTF8(d.contents), std::ios::binary);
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
    // These checks run in order: write protection, then the range past the disk end, then overlap
    // with a mounted volume, then the contents file being present.
    if (d.readOnly) return Status::Failed(kErrorWriteProtect);
    if (buffer.size() > remaining(d, *o)) return Status::Failed(kErrorSectorNotFound);
    if (mountedVolumeAt(d.number, o->position, buffer.size())) return Status::Failed(kErrorAccessDenied);
    if (d.contents.empty()) return Status::Failed(kErrorGenFailure);
    const std::filesystem::path contents = base::PathFromUTF8(d.contents);
    // A missing contents file is created empty first, because an fstream opened for in and out
    // does not create one.
    if (!std::filesystem::exists(contents)) std::ofstream(contents, std::ios::binary).flush();
    std::fstream f(contents, std::ios::binary | std::ios::in | std::ios::out);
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
    // Method 0 counts from the start, 1 from the current position, and 2 from the disk size. For
    // example, distance -512 with method 2 on a 1 MiB disk gives 1048064.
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
    // On a disk, flushing needs write access, as on Windows.
    if (!(o->access & kGenericWrite)) return Status::Failed(kErrorAccessDenied);
    return Status::Ok();
  }

  Status CloseHandle(Handle handle) override {
    std::lock_guard lock(mu_);
    auto it = handles_.find(handle);
    // Search and device-information handles have their own close calls, so CloseHandle refuses
    // them.
    if (it == handles_.end() || it->second.kind == Kind::Find || it->second.kind == Kind::DevInfo) {
      return Status::Failed(kErrorInvalidHandle);
    }
    std::string path = it->second.path;
    // Any volume lock held through this handle is released, and that volume is no longer treated
    // as dismounted.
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
    // The first volume is fetched at once. If none is visible or the name does not fit, the new
    // search entry is removed, so a failed call leaves no handle behind.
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
    std::string name = base::UTF16ToUTF8(wvolume);
    if (auto st = begin("GetVolumePathNamesForVolumeNameW", name); !st) return st;
    // The name must be a full volume GUID path with its trailing backslash; the GUID part is taken
    // between the 10-character prefix and that backslash.
    if (!name.starts_with("\\\\?\\Volume") || !name.ends_with("\\")) return Status::Failed(kErrorInvalidParameter);
    const Volume* v = volume(name.substr(10, name.size() - 11));
    if (!visible(v)) return Status::Failed(kErrorFileNotFound);
    std::u16string list;
    // Each mount point ends in a NUL and the list ends in an extra NUL. For example, mounts
    // {"E:\\"} give "E:\\\0\0", 5 characters.
    for (const auto& m : v->mounts) list += wide(m) + u'\0';
    list += u'\0';
    *returned = static_cast<Dword>(list.size());
    if (names.size() < list.size()) return Status::Failed(kErrorMoreData);
    std::copy(list.begin(), list.end(), names.begin());
    return Status::Ok();
  }

  Status QueryDosDeviceW(std::u16string_view wdevice, std::span<char16_t> target, Dword* stored) override {
    std::lock_guard lock(mu_);
    std::string device = base::UTF16ToUTF8(wdevice);
    if (auto st = begin("QueryDosDeviceW", device); !st) return st;
    const Volume* v = device.starts_with("Volume") ? volume(device.substr(6)) : nullptr;
    if (!visible(v)) return Status::Failed(kErrorFileNotFound);
    // The NT device name is followed by two NULs, both counted in *stored, in the same
    // multi-string form QueryDosDeviceW uses.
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
    if (infoClass != kSystemPageFileInformation) return Status::Failed(kStatusInvalidInfoClass);
    return pageFileInformation(machine_.pageFiles, buffer, returned);
  }

  Status SetupDiGetClassDevsExW(const Guid& classGuid, Dword flags, Handle* set) override {
    std::lock_guard lock(mu_);
    if (auto st = begin("SetupDiGetClassDevsExW", ""); !st) return st;
    // Only the disk interface class, with exactly PRESENT plus DEVICEINTERFACE, is simulated; any
    // other request fails with ERROR_INVALID_PARAMETER.
    if (!(classGuid == kGuidDevinterfaceDisk) || flags != (kDigcfPresent | kDigcfDeviceInterface)) {
      return Status::Failed(kErrorInvalidParameter);
    }
    Open o;
    o.kind = Kind::DevInfo;
    for (const auto& d : machine_.disks) {
      // A present disk with several interfaces appears once per interface, so enumeration can
      // return the same disk more than once.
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
    if (!sized<SpDeviceInterfaceData>(iface)) return Status::Failed(kErrorInvalidUserBuffer);
    if (index >= o->members.size()) return Status::Failed(kErrorNoMoreItems);
    // The member number is index + 1, so a record whose reserved field was never filled reads as
    // member 0 and is rejected by the detail and property calls.
    deviceInterfaceData(iface, classGuid, index + 1);
    return Status::Ok();
  }

  Status SetupDiGetDeviceInterfaceDetailW(Handle set, std::span<const std::uint8_t> iface,
                                          std::span<std::uint8_t> detail, std::span<std::uint8_t> devinfo) override {
    std::lock_guard lock(mu_);
    Open* o = find(set);
    if (o == nullptr || o->kind != Kind::DevInfo) return Status::Failed(kErrorInvalidHandle);
    if (auto st = begin("SetupDiGetDeviceInterfaceDetailW", ""); !st) return st;
    std::uint64_t member = memberOf(iface, SpDeviceInterfaceData::kReserved);
    if (member == 0 || member > o->members.size()) return Status::Failed(kErrorInvalidParameter);
    // Here both the detail record and the devinfo record must be supplied with matching cbSize.
    if (!sized<SpDeviceInterfaceDetailDataW>(detail) || !sized<SpDevinfoData>(devinfo)) {
      return Status::Failed(kErrorInvalidUserBuffer);
    }
    return deviceInterfaceDetail(detail, devinfo, o->members[member - 1], member);
  }

  Status SetupDiGetDevicePropertyW(Handle set, std::span<const std::uint8_t> devinfo, const PropertyKey& key,
                                   Dword* type, std::span<std::uint8_t> value, Dword* required) override {
    std::lock_guard lock(mu_);
    Open* o = find(set);
    if (o == nullptr || o->kind != Kind::DevInfo) return Status::Failed(kErrorInvalidHandle);
    if (auto st = begin("SetupDiGetDevicePropertyW", ""); !st) return st;
    std::uint64_t member = memberOf(devinfo, SpDevinfoData::kReserved);
    if (member == 0 || member > o->members.size()) return Status::Failed(kErrorInvalidParameter);
    // The property is looked up again by disk number, so a disk removed after the set was built
    // gives ERROR_NOT_FOUND.
    const Disk* d = disk(o->members[member - 1]);
    if (!(key.fmtid == kDevpkeyDeviceLastArrivalDate.fmtid) || key.pid != kDevpkeyDeviceLastArrivalDate.pid ||
        d == nullptr || !d->arrival) {
      return Status::Failed(kErrorNotFound);
    }
    *type = kDevpropTypeFiletime;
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
    // State is kept per calling thread. The first call on a thread reports ES_CONTINUOUS as its
    // previous state.
    auto& state = threadStates_[std::this_thread::get_id()];
    *previous = state == 0 ? kEsContinuous : state;
    // Only calls that include ES_CONTINUOUS replace the stored state; every call, continuous or
    // not, is added to states_ for ExecutionStates.
    if (flags & kEsContinuous) state = flags;
    states_.emplace_back(std::this_thread::get_id(), flags);
    return Status::Ok();
  }

  std::string MessageText(Dword code) override {
    // The load error is returned as the text for this code, so Failure can show why the
    // description could not be used.
    if (code == kErrorBadMachine) {
      std::lock_guard lock(mu_);
      return "simulated Windows machine: " + loadError_;
    }
    return systemMessage(code);
  }

  // The count covers every kind of entry, searches and device-information sets included.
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
      // An entry matches on its call name and, when it has a path, on that text appearing in the
      // call's path. An entry with a control code matches only that code.
      if (f.call != call || (!f.path.empty() && path.find(f.path) == std::string_view::npos)) continue;
      if (f.control && f.control != code) continue;
      // An entry with a returned count does not fail the call but shortens the reply. Matching
      // then goes on, so a later entry can still fail the call.
      if (f.returned && cut != nullptr) {
        *cut = f.returned;
        continue;
      }
      return Status::Failed(f.error);
    }
    return Status::Ok();
  }

  Status refresh() {
    std::ifstream in(base::PathFromUTF8(path_), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // On a read error loaded_ is cleared, so the next readable text is parsed even if it equals
    // the last one.
    if (!in) {
      loadError_ = "cannot read " + path_;
      loaded_.clear();
      return Status::Failed(kErrorBadMachine);
    }
    // Unchanged text keeps the parsed machine, so handles, locks and states survive repeated
    // calls.
    if (text.str() == loaded_) return Status::Ok();
    try {
      // machine_ is replaced only when parsing succeeds; after a bad edit the previous machine
      // stays, but every call fails until the file parses again.
      machine_ = parseDescription(json::parse(text.str()), base::PathFromUTF8(path_).parent_path());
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
    // The prefix is 17 characters long. "\\\\.\\PhysicalDrive3" gives "3".
    if (path.starts_with("\\\\.\\PhysicalDrive")) {
      rest = std::string_view(path).substr(17);
    } else if (path.starts_with("\\\\?\\sim#disk#") && path.ends_with("#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}")) {
      rest = std::string_view(path).substr(13, path.size() - 13 - 39);
    } else {
      return {};
    }
    // One to three digits with no leading zero: "0" and "12" are accepted, but "012" and "1000"
    // are not.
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
      // A disk marked absent is treated as not there, the same as an unknown number.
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
    // A volume with no extents counts as visible, since all_of over an empty list is true.
    return std::all_of(v->extents.begin(), v->extents.end(), [&](const Extent& e) { return disk(e.disk) != nullptr; });
  }

  // Windows' sharing check between an open handle and a new one.
  static bool conflicts(const Open& a, const Open& b) {
    // The holder refuses the other handle when the other's access asks for something the holder's
    // share mode does not grant. For example, a handle opened with share read only refuses a new
    // GENERIC_WRITE open.
    auto refuses = [](const Open& holder, const Open& other) {
      return ((other.access & kGenericWrite) && !(holder.share & kFileShareWrite)) ||
             ((other.access & kGenericRead) && !(holder.share & kFileShareRead));
    };
    // The check runs both ways, so the new handle's share mode must also allow what the existing
    // handle already has.
    return refuses(a, b) || refuses(b, a);
  }

  Handle add(Open o) {
    // Handles start at 0x1000 and step by 4, so they are never 0 and are never reused within a
    // process.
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
      // The guid and arrival time taken at open must still match. A disk re-attached under the
      // same number with a new arrival time makes old handles fail with
      // ERROR_DEVICE_NOT_CONNECTED.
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
      // The position, the size and the buffer address must each be a multiple of the sector size.
      // With 512-byte sectors, 4096 bytes at position 1024 pass, but 100 bytes fail.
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
      // Locked or dismounted volumes do not block raw writes; only visible, mounted ones do.
      if (!visible(&v) || locks_.contains(v.guid) || dismounted_.contains(v.guid)) continue;
      for (const auto& e : v.extents) {
        // This is a half-open overlap test. For an extent at 1 MiB, a 512-byte write at 0 does not
        // overlap, since 1048576 < 512 is false.
        if (e.disk == number && offset < e.offset + e.length && e.offset < offset + size) return true;
      }
    }
    return false;
  }

  // Every lock held by the handle is dropped. Removing the volume from dismounted_ makes it count
  // as mounted again for mountedVolumeAt.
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
    // alive has already run, so the disk is present here.
    const Disk& d = *disk(o.disk);
    switch (code) {
      case kIoctlStorageQueryProperty:
        // Only the input length is checked; the same descriptor is returned whatever property the
        // query names.
        if (in.size() < StoragePropertyQuery::kLength) return Status::Failed(kErrorInvalidParameter);
        reply = storageDeviceDescriptor(d);
        return Status::Ok();
      case kIoctlStorageGetDeviceNumberEx:
        reply = storageDeviceNumberEx(d);
        return Status::Ok();
      case kIoctlDiskGetDriveGeometryEx:
        reply = diskGeometryEx(d);
        return Status::Ok();
      case kIoctlStorageGetDeviceNumber:
        reply = storageDeviceNumber(d.number, kWholeDisk);
        return Status::Ok();
      case kIoctlDiskGetDiskAttributes:
        reply = diskAttributes(d);
        return Status::Ok();
      case kIoctlDiskGetDriveLayoutEx:
        reply = driveLayout(d);
        return Status::Ok();
      default:
        return Status::Failed(kErrorInvalidFunction);
    }
  }

  Status volumeControl(Handle h, const Open& o, Dword code, Bytes& reply) {
    const Volume& v = *volume(o.volume);
    switch (code) {
      case kIoctlVolumeGetVolumeDiskExtents:
        reply = volumeDiskExtents(v);
        return Status::Ok();
      case kIoctlStorageGetDeviceNumber:
        // Only a volume on one disk has a device number; it is that disk's first partition.
        if (v.extents.size() != 1) return Status::Failed(kErrorInvalidFunction);
        // The reply always names partition 1 of that disk.
        reply = storageDeviceNumber(v.extents[0].disk, 1);
        return Status::Ok();
      case kFsctlLockVolume: {
        // Locking fails if the description marks the volume in use, if it is already locked, or if
        // any other handle on the volume has non-zero access. Query-only opens do not block it.
        if (v.inUse || locks_.contains(o.volume)) return Status::Failed(kErrorAccessDenied);
        for (const auto& [other, open] : handles_) {
          if (other != h && open.kind == Kind::Volume && open.volume == o.volume && open.access != 0) {
            return Status::Failed(kErrorAccessDenied);
          }
        }
        locks_[o.volume] = h;
        return Status::Ok();
      }
      case kFsctlDismountVolume:
        if (!(o.access & kGenericWrite)) return Status::Failed(kErrorAccessDenied);
        // A dismount needs a write-access handle but no lock. It lasts until a lock on the volume
        // is released.
        dismounted_.insert(o.volume);
        return Status::Ok();
      case kFsctlUnlockVolume: {
        auto it = locks_.find(o.volume);
        // Only the handle that took the lock can release it; any other handle gets
        // ERROR_NOT_LOCKED.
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
      // The index moves on before the name is written, and volumes that are not visible are
      // skipped.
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
    // When the text does not fit, the call still succeeds but reports the length including the
    // NUL. For example, "C:\\Windows" (10 characters) into a 5-slot buffer reports 11, and into a
    // larger one reports 10.
    if (!putText(buffer, text)) {
      *length = static_cast<Dword>(text.size() + 1);
      return Status::Ok();
    }
    *length = static_cast<Dword>(text.size());
    return Status::Ok();
  }

  std::mutex mu_;
  std::string path_;
  // The text of the description last parsed, compared on each refresh to decide whether to parse
  // again.
  std::string loaded_;
  std::string loadError_;
  Description machine_;
  std::map<Handle, Open> handles_;
  Handle next_ = 0x1000;
  // Volume GUID to the handle holding its lock; the entry is removed when that handle unlocks or
  // is closed.
  std::map<std::string, Handle> locks_;
  std::set<std::string> dismounted_;
  // The last continuous state per thread; states_ records every call in order.
  std::map<std::thread::id, Dword> threadStates_;
  std::vector<std::pair<std::thread::id, Dword>> states_;
};

}  // namespace

std::unique_ptr<Simulated> NewSimulated(std::string path) { return std::make_unique<Machine>(std::move(path)); }

base::Error EditMachine(const std::string& path, const std::function<void(nlohmann::json&)>& edit) {
  // The counter gives concurrent edits within the process distinct temporary names.
  static std::atomic<unsigned> counter = 0;
  try {
    json j;
    {
      std::ifstream in(base::PathFromUTF8(path), std::ios::binary);
      if (!in) return base::Error::New("cannot read " + path);
      j = json::parse(in);
    }
    edit(j);
    // The new text is written to a separate file and then renamed over the description. The file
    // is replaced whole, so a refresh does not read a half-written version.
    std::string tmp = fmt::format("{}.edit-{}", path, counter++);
    {
      std::ofstream out(base::PathFromUTF8(tmp), std::ios::binary | std::ios::trunc);
      out << j.dump(2);
      if (!out.flush()) return base::Error::New("cannot write " + tmp);
    }
    std::filesystem::rename(base::PathFromUTF8(tmp), base::PathFromUTF8(path));
  } catch (const std::exception& e) {
    return base::Error::New(fmt::format("cannot edit {}: {}", path, e.what()));
  }
  return {};
}

}  // namespace win32
