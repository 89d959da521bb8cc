/*
 * Gathers the facts that decide which physical disks hold storage Windows depends on: every volume
 * with its disk numbers, NT device path and mount points, the Windows and system folders, and the
 * paging-file names. protectedVolumes collects the folders and paging files and passes them, with
 * a volume list, to protectedDisks, which works on plain strings only. bootPartitions reads a
 * disk's layout and leaves the decision to windowsProtectedPartitionLayout, which works from the
 * bytes alone. Both byte parsers read little-endian fields at fixed layout offsets and check every
 * count and length against the buffer before reading.
 */
#include "device/storage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "base/unicode.h"
#include "win32/layouts.h"

namespace device {

namespace {

// Lowercases only A to Z, so case is ignored for ASCII letters while every other byte, including
// UTF-8 sequences, stays as it is.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return s;
}

// A search handle closed with FindVolumeClose on every path.
struct VolumeSearch {
  win32::Api& api;
  win32::Handle h;
  ~VolumeSearch() { (void)api.FindVolumeClose(h); }
};

base::Result<std::string> folder(win32::Api& api, bool windows) {
  // 32768 UTF-16 units is enough for the longest extended-length path.
  std::vector<char16_t> buf(32768);
  Dword length = 0;
  auto st = windows ? api.GetWindowsDirectoryW(buf, &length) : api.GetSystemDirectoryW(buf, &length);
  const char* call = windows ? "GetWindowsDirectoryW" : "GetSystemDirectoryW";
  if (!st) return base::Fail(win32::Failure(api, call, st));
  // A length of 0, or one that fills the whole buffer, means the folder is missing or was cut off,
  // and is reported as a failure with error 0.
  if (length == 0 || length >= buf.size()) return base::Fail(win32::Failure(api, call, win32::Status::Failed(0)));
  return base::UTF16ToUTF8(std::u16string_view(buf.data(), length));
}

base::Result<volume> describe(win32::Api& api, const std::u16string& name) {
  volume v;
  std::u16string path = name;
  // The trailing backslash is dropped so the path takes the form kept in volume::path.
  if (!path.empty() && path.back() == u'\\') path.pop_back();
  v.path = base::UTF16ToUTF8(path);

  std::array<std::uint8_t, 4096> extents{};
  {
    // The inner block closes the volume handle as soon as the extents have been read.
    auto h = handle(api, v.path, 0);
    if (!h) return base::Fail(h.error());
    if (auto err = ioctl(*h, win32::kIoctlVolumeGetVolumeDiskExtents, {}, extents)) {
      return base::Fail(base::Error::New("could not map all Windows volumes to physical disks"));
    }
  }
  std::uint32_t count = le32(extents, win32::VolumeDiskExtents::kNumberOfDiskExtents);
  // A volume with no extents, or with more than 100, is refused as ambiguous.
  if (count == 0 || count > 100) return base::Fail(base::Error::New("ambiguous volume extents"));

  std::u16string_view dos = path;
  if (dos.starts_with(u"\\\\?\\")) dos.remove_prefix(4);
  std::vector<char16_t> target(32768);
  Dword stored = 0;
  if (auto st = api.QueryDosDeviceW(dos, target, &stored); !st) {
    return base::Fail(win32::Failure(api, "QueryDosDeviceW", st));
  }
  v.ntPath = base::UTF16ToUTF8(std::u16string_view(target.data(), target.size()));

  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t at = win32::VolumeDiskExtents::kExtents + win32::DiskExtent::kLength * std::size_t{i};
    v.disks.push_back(le32(extents, at + win32::DiskExtent::kDiskNumber));
  }

  std::vector<char16_t> names(32768);
  Dword returned = 0;
  if (auto st = api.GetVolumePathNamesForVolumeNameW(name, names, &returned); !st) {
    return base::Fail(win32::Failure(api, "GetVolumePathNamesForVolumeNameW", st));
  }
  for (std::size_t at = 0; at < names.size() && names[at] != 0;) {
    std::size_t end = at;
    while (end < names.size() && names[end] != 0) ++end;
    v.mounts.push_back(base::UTF16ToUTF8(std::u16string_view(names.data() + at, end - at)));
    at = end + 1;
  }
  return v;
}

}  // namespace

base::Result<std::vector<volume>> volumes(win32::Api& api) {
  std::vector<char16_t> name(1024);
  win32::Handle find = 0;
  if (auto st = api.FindFirstVolumeW(name, &find); !st) return base::Fail(win32::Failure(api, "FindFirstVolumeW", st));
  VolumeSearch search{api, find};
  std::vector<volume> out;
  for (;;) {
    std::u16string_view text(name.data(), name.size());
    // Only the text before the first NUL is the volume name.
    auto v = describe(api, std::u16string(text.substr(0, text.find(u'\0'))));
    if (!v) return base::Fail(v.error());
    out.push_back(std::move(*v));
    // The buffer is cleared before each FindNextVolumeW, so a shorter name leaves no tail of the
    // previous one.
    std::fill(name.begin(), name.end(), u'\0');
    if (auto st = api.FindNextVolumeW(find, name); !st) {
      // ERROR_NO_MORE_FILES ends the search normally with the volumes found so far; any other
      // failure discards them.
      if (st.error == win32::kErrorNoMoreFiles) return out;
      return base::Fail(win32::Failure(api, "FindNextVolumeW", st));
    }
  }
}

base::Result<std::vector<std::string>> parsePageFiles(std::span<const std::uint8_t> reply, std::size_t returned) {
  // returned is clamped to the buffer size, so a name that passes the bounds check below always
  // lies inside reply.
  returned = std::min(returned, reply.size());
  const auto base = reinterpret_cast<std::uintptr_t>(reply.data());
  using Entry = win32::SystemPageFileInformation;
  std::vector<std::string> out;
  for (std::size_t offset = 0; offset < reply.size();) {
    if (offset + Entry::kLength > reply.size()) return base::Fail(base::Error::New("invalid paging information"));
    std::uint16_t length = le16(reply, offset + Entry::kPageFileNameLength);
    if (length != 0) {
      std::uint64_t pointer = le64(reply, offset + Entry::kPageFileNameBuffer);
      // A name needs a non-null pointer and an even byte length, because each UTF-16 unit takes
      // two bytes.
      if (pointer == 0 || length % 2 != 0) return base::Fail(base::Error::New("ambiguous paging file"));
      // The name must lie inside what the system returned; never follow the pointer itself.
      if (pointer < base || pointer - base > returned || returned - (pointer - base) < length) {
        return base::Fail(base::Error::New("invalid paging information"));
      }
      // For example, with base 0x1000, returned 200 and a pointer 0x1080 of length 40, the name
      // occupies bytes 128 to 168, inside the 200 valid bytes.
      std::size_t at = static_cast<std::size_t>(pointer - base);
      std::u16string units(length / 2, u'\0');
      for (std::size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(le16(reply, at + 2 * i));
      std::string name = lower(base::UTF16ToUTF8(units));
      if (name.starts_with("\\??\\")) name.erase(0, 4);
      out.push_back(std::move(name));
    }
    std::uint32_t next = le32(reply, offset + Entry::kNextEntryOffset);
    if (next == 0) break;
    // A nonzero offset shorter than one entry would make the next entry overlap this one, so it is
    // refused.
    if (next < Entry::kLength) return base::Fail(base::Error::New("invalid paging information offset"));
    offset += next;
  }
  return out;
}

base::Result<std::vector<std::string>> pageFiles(win32::Api& api) {
  auto buffer = std::make_unique<std::uint8_t[]>(kPageInfoSize);
  std::span<std::uint8_t> reply(buffer.get(), kPageInfoSize);
  std::memset(reply.data(), 0, reply.size());
  Dword returned = 0;
  if (auto st = api.NtQuerySystemInformation(win32::kSystemPageFileInformation, reply, &returned); !st) {
    // The NTSTATUS value is shown as eight hex digits.
    auto cause = base::Error::New(fmt::format("NtQuerySystemInformation failed with status 0x{:08X}", st.error));
    return base::Fail(base::Errorf("cannot identify Windows paging storage: {}", cause));
  }
  return parsePageFiles(reply, returned);
}

base::Result<protectedSet> protectedDisks(const std::vector<volume>& vols, const std::string& windowsDir,
                                          const std::string& systemDir, const std::vector<std::string>& pageFiles) {
  std::string windows = lower(windowsDir);
  // Any mount point that one of these roots starts with protects its volume's disks.
  std::vector<std::string> roots = {windows, lower(systemDir)};
  roots.insert(roots.end(), pageFiles.begin(), pageFiles.end());
  protectedSet out;
  bool windowsMapped = false;
  for (const auto& v : vols) {
    // A volume with no mount point, or spread over several disks, protects all of its disks
    // outright.
    bool guard = v.mounts.empty() || v.disks.size() != 1;
    std::string nt = lower(v.ntPath);
    if (!nt.empty()) {
      // A paging file named by an NT path, such as \device\harddiskvolume3\pagefile.sys, protects
      // the volume whose ntPath it starts with, followed by a backslash.
      for (const auto& p : pageFiles) guard = guard || p.starts_with(nt + "\\");
    }
    for (const auto& m : v.mounts) {
      std::string mount = lower(m);
      for (const auto& r : roots) guard = guard || r.starts_with(mount);
      windowsMapped = windowsMapped || windows.starts_with(mount);
    }
    if (guard) out.insert(v.disks.begin(), v.disks.end());
  }
  // If no mount point contains the Windows folder, the whole result fails rather than returning a
  // set that might leave out the system disk.
  if (!windowsMapped) return base::Fail(base::Error::New("Windows system volume could not be mapped"));
  return out;
}

base::Result<protectedSet> protectedVolumes(win32::Api& api, const std::vector<volume>& vols) {
  auto windows = folder(api, true);
  if (!windows) return base::Fail(windows.error());
  auto system = folder(api, false);
  if (!system) return base::Fail(system.error());
  auto pages = pageFiles(api);
  if (!pages) return base::Fail(pages.error());
  return protectedDisks(vols, *windows, *system, *pages);
}

base::Result<bool> bootPartitions(const OwnedHandle& disk) {
  auto buffer = std::make_unique<std::uint8_t[]>(kLayoutSize);
  std::span<std::uint8_t> layout(buffer.get(), kLayoutSize);
  std::memset(layout.data(), 0, layout.size());
  auto n = ioctlResult(disk, win32::kIoctlDiskGetDriveLayoutEx, {}, layout);
  if (!n) return base::Fail(n.error());
  // A reported size larger than the buffer is refused before the layout is parsed.
  if (*n > kLayoutSize) return base::Fail(base::Error::New("Windows partition layout exceeds the response buffer"));
  return windowsProtectedPartitionLayout(layout.first(*n));
}

base::Result<bool> windowsProtectedPartitionLayout(std::span<const std::uint8_t> layout) {
  using Layout = win32::DriveLayoutInformationEx;
  using Entry = win32::PartitionInformationEx;
  if (layout.size() < Layout::kPartitionEntry)
    return base::Fail(base::Error::New("incomplete Windows partition layout"));
  std::uint32_t style = le32(layout, Layout::kPartitionStyle);
  std::uint32_t count = le32(layout, Layout::kPartitionCount);
  // A raw disk with no partitions holds nothing to protect.
  if (style == win32::kPartitionStyleRaw && count == 0) return false;
  // Unknown styles, more than 128 entries, or a reply shorter than the entries it claims are all
  // refused before any entry is read.
  if (style > win32::kPartitionStyleGpt || count > 128 ||
      layout.size() < Layout::kPartitionEntry + Entry::kLength * std::size_t{count}) {
    return base::Fail(base::Error::New("unknown or incomplete Windows partition layout"));
  }
  static constexpr win32::Guid kProtectedTypes[] = {
      win32::kPartitionSystemGuid,
      win32::kPartitionMsftReservedGuid,
      win32::kPartitionMsftRecoveryGuid,
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    auto entry = layout.subspan(Layout::kPartitionEntry + Entry::kLength * std::size_t{i}, Entry::kLength);
    // A service partition protects the disk whatever its style.
    if (entry[Entry::kIsServicePartition] != 0) return true;
    std::uint32_t entryStyle = le32(entry, Entry::kPartitionStyle);
    // For MBR entries only the service flag above is checked.
    if (entryStyle == win32::kPartitionStyleMbr) continue;
    if (entryStyle != win32::kPartitionStyleGpt) return base::Fail(base::Error::New("unknown partition style"));
    win32::Guid type;
    std::memcpy(type.bytes, entry.data() + Entry::kGptPartitionType, sizeof type.bytes);
    if (std::find(std::begin(kProtectedTypes), std::end(kProtectedTypes), type) != std::end(kProtectedTypes)) {
      return true;
    }
    // A GPT partition that has the platform-required attribute bit also protects the disk.
    if (le64(entry, Entry::kGptAttributes) & win32::kGptAttributePlatformRequired) return true;
  }
  return false;
}

}  // namespace device
