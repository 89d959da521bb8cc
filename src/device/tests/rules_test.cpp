// The pure rules of the Windows back end, fed plain bytes.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "device/calls.h"
#include "device/discovery.h"
#include "device/storage.h"

namespace device {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes v little-endian, lowest byte first: put(b, 0, 0x0102, 2) leaves b[0] = 0x02 and b[1] =
// 0x01.
void put(Bytes& b, std::size_t at, std::uint64_t v, int size) {
  for (int i = 0; i < size; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Pads with 'x', not zero, so the only NUL bytes are those inside s; text(8, 2, "abc") holds none
// at all.
Bytes text(std::size_t size, std::size_t at, std::string_view s) {
  Bytes b(size, 'x');
  std::memcpy(b.data() + at, s.data(), s.size());
  return b;
}

// The cases fix cstr's rules: offset 0 gives empty text even when bytes sit there, surrounding
// spaces are trimmed, text needs a NUL before the buffer ends, and an offset at or past the size
// gives empty text.
TEST(Cstr, Rules) {
  struct Case {
    const char* name;
    Bytes buffer;
    std::uint32_t offset;
    std::string want;
  } cases[] = {
      {"offset 0 means no text", text(8, 0, std::string("ab\0", 3)), 0, ""},
      {"trimmed", text(16, 4, std::string("  Kingmax \0", 11)), 4, "Kingmax"},
      {"no NUL before the end", text(8, 2, "abc"), 2, ""},
      {"offset at the end", text(8, 0, std::string("\0", 1)), 8, ""},
      {"offset past the end", text(8, 0, std::string("\0", 1)), 9, ""},
      {"empty text", text(8, 3, std::string("\0", 1)), 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cstr(c.buffer, c.offset), c.want) << c.name;
}

// Only the exact, case-sensitive \\.\PhysicalDrive prefix with the 0x40000000 bit in the access
// gets share 1 and flags 0xA0000000; read-only or zero access, volume paths and a lowercase or
// cut-short prefix all get share 3 and no flags.
TEST(OpenRule, RawWritingOnlyForPhysicalDriveWithWriteAccess) {
  struct Case {
    const char* path;
    Dword access;
    Dword share, flags;
  } cases[] = {
      {"\\\\.\\PhysicalDrive3", 0xC0000000, 1, 0xA0000000},
      {"\\\\.\\PhysicalDrive3", 0x40000000, 1, 0xA0000000},
      {"\\\\.\\PhysicalDrive3", 0x80000000, 3, 0},
      {"\\\\.\\PhysicalDrive3", 0, 3, 0},
      {"\\\\?\\Volume{4a1b}", 0xC0000000, 3, 0},
      {"\\\\.\\physicaldrive3", 0xC0000000, 3, 0},
      {"\\\\.\\PhysicalDriv", 0xC0000000, 3, 0},
  };
  for (const auto& c : cases) {
    auto rule = openRule(c.path, c.access);
    EXPECT_EQ(rule.share, c.share) << c.path << " " << c.access;
    EXPECT_EQ(rule.flags, c.flags) << c.path << " " << c.access;
  }
}

// A control function answering the two fingerprint codes from fixed replies.
struct Replies {
  // numberLen is the count reported, kept apart from the bytes copied, so a short identity reply
  // can be faked without shrinking the buffer.
  Bytes number = Bytes(40, 0);
  std::uint32_t numberLen = 40;
  base::Error numberErr;
  // Copied whole, and its size is the count returned, so resizing it fakes a short geometry reply.
  Bytes geometry = Bytes(32, 0);
  base::Error geometryErr;
  // Lets a test see that an identity fault stops before capacity is asked for.
  int geometryCalls = 0;
  control ctl() {
    return [this](Dword code, std::span<std::uint8_t> out) -> base::Result<Dword> {
      // Any other code falls to the geometry branch, where the EXPECT_EQ reports it.
      if (code == win32::kIoctlStorageGetDeviceNumberEx) {
        if (numberErr) return base::Fail(numberErr);
        std::memcpy(out.data(), number.data(), std::min<std::size_t>(number.size(), out.size()));
        return numberLen;
      }
      EXPECT_EQ(code, win32::kIoctlDiskGetDriveGeometryEx);
      ++geometryCalls;
      if (geometryErr) return base::Fail(geometryErr);
      std::memcpy(out.data(), geometry.data(), geometry.size());
      return static_cast<Dword>(geometry.size());
    };
  }
};

// Passes every check: identity bytes are i * 7 cut to a byte, so bytes 20 to 35 run from 140 to
// 245 and none is zero.
Replies healthy() {
  Replies r;
  for (std::size_t i = 0; i < 40; ++i) r.number[i] = static_cast<std::uint8_t>(i * 7);
  put(r.geometry, 24, 8004304896, 8);
  return r;
}

TEST(WindowsDiskFingerprint, HealthyDisk) {
  auto r = healthy();
  auto got = windowsDiskFingerprint(r.ctl());
  ASSERT_TRUE(got) << got.error().message();
  std::string want;
  // The & 0xFF mirrors the byte cut in healthy: i = 37 gives 259 & 0xFF = 3, written "03".
  for (std::size_t i = 0; i < 40; ++i) want += fmt::format("{:02x}", (i * 7) & 0xFF);
  EXPECT_EQ(got->identity, want);
  EXPECT_EQ(got->capacity, 8004304896);
}

// Each case breaks one thing in a healthy reply, and geometryCalls shows the order of checks:
// identity faults end before any geometry request, geometry faults after exactly one. Zero
// capacity and a capacity with bit 63 set are both rejected.
TEST(WindowsDiskFingerprint, RulesInOrder) {
  auto cause = base::Error::New("The device is not ready.");
  struct Case {
    const char* name;
    void (*edit)(Replies&, const base::Error&);
    std::string text;
    int geometryCalls;
  } cases[] = {
      {"identity call fails", [](Replies& r, const base::Error& e) { r.numberErr = e; },
       "cannot read disk identity: The device is not ready.", 0},
      {"39 bytes", [](Replies& r, const base::Error&) { r.numberLen = 39; }, "incomplete disk identity", 0},
      {"zero GUID", [](Replies& r, const base::Error&) { std::fill(r.number.begin() + 20, r.number.begin() + 36, 0); },
       "disk has no attachment GUID", 0},
      {"geometry call fails", [](Replies& r, const base::Error& e) { r.geometryErr = e; },
       "cannot read disk capacity: The device is not ready.", 1},
      {"31 geometry bytes", [](Replies& r, const base::Error&) { r.geometry.resize(31); }, "incomplete disk geometry",
       1},
      {"capacity 0", [](Replies& r, const base::Error&) { put(r.geometry, 24, 0, 8); }, "invalid disk capacity", 1},
      {"capacity with top bit", [](Replies& r, const base::Error&) { put(r.geometry, 24, 1ull << 63 | 4096, 8); },
       "invalid disk capacity", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = healthy();
    c.edit(r, cause);
    auto got = windowsDiskFingerprint(r.ctl());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.text);
    EXPECT_EQ(r.geometryCalls, c.geometryCalls);
    // Only call failures carry the cause; the message gains a prefix, yet base::Is must still find
    // the original error.
    if (r.numberErr || r.geometryErr) {
      EXPECT_TRUE(base::Is(got.error(), cause));
    }
  }
}

// Layout builder: style, count, entries of (style, service, type bytes, attributes).
struct Entry {
  // Defaults: entry style 1, the basic data type, no service flag and no attribute bits; cases
  // override only what they test.
  std::uint32_t style = 1;
  bool service = false;
  const char* type = "a2a0d0ebe5b9334487c068b6b72699c7";  // basic data
  std::uint64_t attributes = 0;
};

// A 48-byte header (style at 0, count at 4), then a 144-byte block per entry: style at 0, service
// flag at 29, type bytes at 32, attributes at 64. count is written apart from entries.size(), and
// extra grows or cuts the buffer: two entries with extra -1 give 48 + 288 - 1 = 335 bytes.
Bytes layout(std::uint32_t style, std::uint32_t count, std::vector<Entry> entries, long extra = 0) {
  Bytes b(48 + 144 * entries.size() + extra, 0);
  put(b, 0, style, 4);
  put(b, 4, count, 4);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t at = 48 + 144 * i;
    put(b, at, entries[i].style, 4);
    b[at + 29] = entries[i].service;
    for (int k = 0; k < 16; ++k)
      b[at + 32 + k] = static_cast<std::uint8_t>(std::stoi(std::string(entries[i].type + 2 * k, 2), nullptr, 16));
    put(b, at + 64, entries[i].attributes, 8);
  }
  return b;
}

// Rules fixed here: under 48 bytes fails on its own; style 2 is accepted only without entries;
// style 3, 129 entries or too few bytes for the count are rejected. An entry protects when
// attribute bit 0 is set, its type is EFI, reserved or recovery, or its service flag is set. Style
// 0 entries ignore type bytes but honour the service flag. An entry of style 2 fails only when no
// protecting entry precedes it, and the service flag counts before the entry's own style.
TEST(PartitionLayout, DecisionTable) {
  const char* efi = "28732ac11ff8d211ba4b00a0c93ec93b";
  const char* msr = "16e3c9e35c0bb84d817df92df00215ae";
  const char* recovery = "a4bb94ded106404da16abfd50179d6ac";
  const std::string incomplete = "unknown or incomplete Windows partition layout";
  struct Case {
    const char* name;
    Bytes bytes;
    std::string err;
    bool protect;
  } cases[] = {
      {"47 bytes", Bytes(47, 0), "incomplete Windows partition layout", false},
      {"raw, no entries", layout(2, 0, {}), "", false},
      {"raw with an entry", layout(2, 1, {Entry{}}), incomplete, false},
      {"style 3", layout(3, 0, {}), incomplete, false},
      {"129 entries", layout(1, 129, std::vector<Entry>(129)), incomplete, false},
      {"entries cut short", layout(1, 2, {Entry{}, Entry{}}, -1), incomplete, false},
      {"basic data", layout(1, 1, {Entry{}}), "", false},
      {"platform required", layout(1, 1, {Entry{.attributes = 1}}), "", true},
      {"other attribute bits", layout(1, 1, {Entry{.attributes = 0x8000000000000000}}), "", false},
      {"EFI system", layout(1, 2, {Entry{}, Entry{.type = efi}}), "", true},
      {"reserved", layout(1, 1, {Entry{.type = msr}}), "", true},
      {"recovery", layout(1, 1, {Entry{.type = recovery}}), "", true},
      {"service partition", layout(1, 1, {Entry{.service = true}}), "", true},
      {"MBR entries with EFI type bytes", layout(0, 2, {Entry{.style = 0, .type = efi}, Entry{.style = 0}}), "", false},
      {"MBR service partition", layout(0, 1, {Entry{.style = 0, .service = true}}), "", true},
      {"style 2 entry before EFI", layout(1, 2, {Entry{.style = 2}, Entry{.type = efi}}), "unknown partition style",
       false},
      {"EFI before style 2 entry", layout(1, 2, {Entry{.type = efi}, Entry{.style = 2}}), "", true},
      {"service before style 2 entry", layout(1, 1, {Entry{.style = 2, .service = true}}), "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = windowsProtectedPartitionLayout(c.bytes);
    if (!c.err.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.err);
    } else {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.protect);
    }
  }
}

// The cases fix the rules: the volume at the Windows folder's drive protects its disks, as does a
// volume with no mount points or with more than one extent; a paging file protects its volume by
// drive letter or NT name, where HarddiskVolume5 does not match HarddiskVolume50; folder mounts
// protect nothing; drive matching ignores case; an unmatched Windows folder is an error.
TEST(ProtectedDisks, Rules) {
  // Fixed volume name, then the disk number of each extent, the mount points and the NT device
  // name.
  auto vol = [](std::vector<std::uint32_t> disks, std::vector<std::string> mounts, std::string nt = "") {
    return volume{"\\\\?\\Volume{x}", std::move(disks), std::move(mounts), std::move(nt)};
  };
  const std::string win = "C:\\Windows", sys = "C:\\Windows\\system32";
  struct Case {
    const char* name;
    std::vector<volume> vols;
    std::string windows;
    std::vector<std::string> pages;
    protectedSet want;
    std::string err;
  } cases[] = {
      {"system disk and an unmounted volume", {vol({0}, {"C:\\"}), vol({2}, {})}, win, {}, {0, 2}, ""},
      {"multi-disk volume", {vol({0}, {"C:\\"}), vol({1, 2}, {"E:\\"})}, win, {}, {0, 1, 2}, ""},
      {"two extents on one disk", {vol({0}, {"C:\\"}), vol({3, 3}, {"F:\\"})}, win, {}, {0, 3}, ""},
      {"paging file by drive letter", {vol({0}, {"C:\\"}), vol({4}, {"D:\\"})}, win, {"d:\\pagefile.sys"}, {0, 4}, ""},
      {"paging file by NT name",
       {vol({0}, {"C:\\"}), vol({5}, {"G:\\"}, "\\Device\\HarddiskVolume5"),
        vol({6}, {"H:\\"}, "\\Device\\HarddiskVolume50")},
       win,
       {"\\device\\harddiskvolume5\\pagefile.sys"},
       {0, 5},
       ""},
      {"paging file on volume 50 only",
       {vol({0}, {"C:\\"}), vol({5}, {"G:\\"}, "\\Device\\HarddiskVolume5"),
        vol({6}, {"H:\\"}, "\\Device\\HarddiskVolume50")},
       win,
       {"\\device\\harddiskvolume50\\pagefile.sys"},
       {0, 6},
       ""},
      {"folder mount protects nothing", {vol({0}, {"C:\\"}), vol({7}, {"C:\\mount\\usb\\"})}, win, {}, {0}, ""},
      {"mixed case mount", {vol({0}, {"c:\\"})}, "C:\\WINDOWS", {}, {0}, ""},
      {"unmapped Windows folder", {vol({1}, {"E:\\"})}, win, {}, {}, "Windows system volume could not be mapped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = protectedDisks(c.vols, c.windows, sys, c.pages);
    if (!c.err.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.err);
    } else {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

// A paging reply whose name pointers are real addresses inside the buffer.
struct PageReply {
  // returned plays the byte count the system reported: the end of the furthest name written.
  Bytes bytes = Bytes(4096, 0);
  std::size_t returned = 0;
  // Next offset at +0, name length in bytes at +16, the name's real address at +24, UTF-16 name at
  // nameAt; u"c:\p" at 512 gives length 8 and returned 520. The addresses hold because bytes is
  // never resized.
  void entry(std::size_t at, std::uint32_t next, std::u16string name, std::size_t nameAt) {
    put(bytes, at, next, 4);
    put(bytes, at + 16, name.size() * 2, 2);
    put(bytes, at + 24, reinterpret_cast<std::uintptr_t>(bytes.data()) + nameAt, 8);
    for (std::size_t i = 0; i < name.size(); ++i) put(bytes, nameAt + 2 * i, name[i], 2);
    returned = std::max(returned, nameAt + 2 * name.size());
  }
};

TEST(PageFiles, Chain) {
  PageReply r;
  r.entry(0, 64, u"\\??\\D:\\pagefile.sys", 512);
  r.entry(64, 0, u"\\Device\\HarddiskVolume5\\PageFile.sys", 1024);
  auto got = parsePageFiles(r.bytes, r.returned);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, (std::vector<std::string>{"d:\\pagefile.sys", "\\device\\harddiskvolume5\\pagefile.sys"}));

  EXPECT_EQ(parsePageFiles(Bytes(4096, 0), 0)->size(), 0u);
}

// Null names and odd byte lengths are an ambiguous paging file; a next offset of 16 lands inside
// the entry just read, and an entry at 4080 or a name beyond the returned bytes, before the buffer
// or elsewhere is invalid paging information.
TEST(PageFiles, Faults) {
  struct Case {
    const char* name;
    void (*edit)(PageReply&);
    const char* text;
  } cases[] = {
      {"next offset 16", [](PageReply& r) { r.entry(0, 16, u"c:\\p", 512); }, "invalid paging information offset"},
      {"null name",
       [](PageReply& r) {
         r.entry(0, 0, u"c:\\p", 512);
         put(r.bytes, 24, 0, 8);
       },
       "ambiguous paging file"},
      {"odd length",
       [](PageReply& r) {
         r.entry(0, 0, u"c:\\p", 512);
         // 7 bytes is not a whole number of UTF-16 units.
         put(r.bytes, 16, 7, 2);
       },
       "ambiguous paging file"},
      {"entry past the end", [](PageReply& r) { r.entry(0, 4080, u"c:\\p", 512); }, "invalid paging information"},
      {"name past what was returned",
       [](PageReply& r) {
         r.entry(0, 0, u"c:\\p", 512);
         // The name ends at byte 520, five past the 515 now reported.
         r.returned = 515;
       },
       "invalid paging information"},
      {"name before the buffer",
       [](PageReply& r) {
         r.entry(0, 0, u"c:\\p", 512);
         put(r.bytes, 24, reinterpret_cast<std::uintptr_t>(r.bytes.data()) - 64, 8);
       },
       "invalid paging information"},
      {"name pointer elsewhere",
       [](PageReply& r) {
         r.entry(0, 0, u"c:\\p", 512);
         put(r.bytes, 24, 0x1000, 8);
       },
       "invalid paging information"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageReply r;
    c.edit(r);
    auto got = parsePageFiles(r.bytes, r.returned);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.text);
  }
}

}  // namespace
}  // namespace device
