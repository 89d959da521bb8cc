// The real pass-through, run on Windows (or Wine): every call reaches the system without
// crashing and reports failures with the system's codes. Values that differ between
// Windows and Wine (volumes, disks, execution states) are not asserted.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <filesystem>
#include <vector>

#include "base/unicode.h"
#include "win32/api.h"

namespace win32 {
namespace {

// The interface class that DiskInterfacesEnumerateToTheEnd enumerates, given as its 16 raw bytes.
constexpr Guid kDiskInterface{
    {0x07, 0x63, 0xF5, 0x53, 0xBF, 0xB6, 0xD0, 0x11, 0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
constexpr Dword kCreateAlways = 2;
// A disk control code, sent to an ordinary file to check that it fails.
constexpr Dword kStorageGetDeviceNumber = 0x2D1080;

template <std::size_t N>
std::u16string_view Text(const std::array<char16_t, N>& buffer) {
  // If the buffer holds no NUL, find returns npos and substr keeps all N units.
  std::u16string_view all(buffer.data(), N);
  return all.substr(0, all.find(u'\0'));
}

TEST(WindowsFacade, FoldersAreReported) {
  std::array<char16_t, 1024> windows{}, system{};
  Dword wlen = 0, slen = 0;
  ASSERT_TRUE(Current().GetWindowsDirectoryW(windows, &wlen));
  ASSERT_TRUE(Current().GetSystemDirectoryW(system, &slen));
  ASSERT_GT(wlen, 0u);
  ASSERT_LT(wlen, windows.size());
  std::string w = base::UTF16ToUTF8({windows.data(), wlen}), s = base::UTF16ToUTF8({system.data(), slen});
  // rfind with position 0 only matches a prefix, so this checks that the system folder starts with
  // the Windows folder.
  EXPECT_EQ(s.rfind(w, 0), 0u) << w << " / " << s;
}

TEST(WindowsFacade, MissingDiskFailsAndLeavesTheHandle) {
  // The 12345 sentinel shows that a failed CreateFileW leaves the output handle as it was.
  Handle h = 12345;
  Status st =
      Current().CreateFileW(u"\\\\.\\PhysicalDrive255", 0, kFileShareRead | kFileShareWrite, kOpenExisting, 0, &h);
  EXPECT_FALSE(st);
  EXPECT_NE(st.error, kErrorSuccess);
  EXPECT_EQ(h, 12345u);
  EXPECT_FALSE(Failure(Current(), "CreateFileW", st).message().empty());
}

TEST(WindowsFacade, FileTransfersAndSeeks) {
  auto path =
      std::filesystem::temp_directory_path() / ("tarlume-facade-" + std::to_string(::GetCurrentProcessId()) + ".bin");
  std::wstring native = path.wstring();
  // Copies each wchar_t unit into char16_t, which keeps the path as UTF-16 on Windows.
  std::u16string wide(native.begin(), native.end());
  Api& api = Current();
  Handle h = 0;
  ASSERT_TRUE(api.CreateFileW(wide, kGenericRead | kGenericWrite, kFileShareRead, kCreateAlways, 0, &h));
  std::vector<std::uint8_t> data(4096);
  // i*7 truncated to a byte gives a varied pattern, so a misplaced read would not compare equal.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  Dword moved = 0;
  ASSERT_TRUE(api.WriteFile(h, data, &moved));
  EXPECT_EQ(moved, data.size());
  EXPECT_TRUE(api.FlushFileBuffers(h));
  std::int64_t pos = -1;
  ASSERT_TRUE(api.SetFilePointerEx(h, 100, kFileBegin, &pos));
  EXPECT_EQ(pos, 100);
  // Checks that a null position output is accepted, and rewinds the file so it can be read back
  // from the start.
  ASSERT_TRUE(api.SetFilePointerEx(h, 0, kFileBegin, nullptr));
  std::vector<std::uint8_t> back(data.size());
  ASSERT_TRUE(api.ReadFile(h, back, &moved));
  EXPECT_EQ(moved, back.size());
  EXPECT_EQ(back, data);
  // A disk control code on an ordinary file fails cleanly, with empty buffers passed as null.
  Dword returned = 99;
  EXPECT_FALSE(api.DeviceIoControl(h, kStorageGetDeviceNumber, {}, {}, &returned));
  EXPECT_TRUE(api.CloseHandle(h));
  // A second close of the same handle must fail, which shows the first close released it.
  EXPECT_FALSE(api.CloseHandle(h));
  std::filesystem::remove(path);
}

TEST(WindowsFacade, VolumeSearchEndsWithNoMoreFiles) {
  Api& api = Current();
  std::array<char16_t, 1024> name{};
  Handle find = 0;
  Status st = api.FindFirstVolumeW(name, &find);
  if (!st) {
    EXPECT_NE(st.error, kErrorSuccess);
    return;
  }
  int count = 1;
  // Stops after 256 volumes so a search that never ends cannot hang the test.
  for (; count < 256; ++count) {
    std::array<char16_t, 32768> mounts{};
    Dword returned = 0;
    // The results are ignored; the test only needs the calls to return.
    api.GetVolumePathNamesForVolumeNameW(Text(name), mounts, &returned);
    std::u16string device(Text(name));
    if (device.size() > 5) {
      // Drops the first four units and the final one, leaving the form that QueryDosDeviceW is
      // given.
      device = device.substr(4, device.size() - 5);  // Volume{GUID}
      std::vector<char16_t> target(32768);
      Dword stored = 0;
      api.QueryDosDeviceW(device, target, &stored);
    }
    st = api.FindNextVolumeW(find, name);
    if (!st) break;
  }
  EXPECT_EQ(st.error, kErrorNoMoreFiles);
  EXPECT_TRUE(api.FindVolumeClose(find));
}

TEST(WindowsFacade, DiskInterfacesEnumerateToTheEnd) {
  Api& api = Current();
  Handle set = 0;
  Status st = api.SetupDiGetClassDevsExW(kDiskInterface, kDigcfPresent | kDigcfDeviceInterface, &set);
  ASSERT_TRUE(st) << Failure(api, "SetupDiGetClassDevsExW", st).message();
  Dword index = 0;
  // Caps enumeration at 1024 interfaces so it cannot loop forever.
  for (; index < 1024; ++index) {
    std::array<std::uint8_t, 32> iface{};
    // Each record's first byte holds its size field before the call: 32 for the interface and
    // devinfo records, 8 for the detail header.
    iface[0] = 32;
    st = api.SetupDiEnumDeviceInterfaces(set, kDiskInterface, index, iface);
    if (!st) break;
    // The buffer is aligned to 8 because the detail record is written at its start.
    alignas(8) std::array<std::uint8_t, 65536> detail{};
    detail[0] = 8;
    std::array<std::uint8_t, 32> devinfo{};
    devinfo[0] = 32;
    // An interface whose detail cannot be read is skipped rather than failing the test.
    if (!api.SetupDiGetDeviceInterfaceDetailW(set, iface, detail, devinfo)) continue;
    Dword type = 0, required = 0;
    std::array<std::uint8_t, 8> value{};
    PropertyKey arrival{{{0x26, 0x63, 0xDA, 0x83, 0xA6, 0x97, 0x88, 0x40, 0x94, 0x53, 0xA1, 0x92, 0x3F, 0x57, 0x3B,
                          0x29}},
                        102};
    // The property result is ignored; only that the call returns is checked.
    api.SetupDiGetDevicePropertyW(set, devinfo, arrival, &type, value, &required);
  }
  // The loop must have ended because enumeration ran out, not because it hit the cap.
  EXPECT_EQ(st.error, kErrorNoMoreItems);
  // Too small a buffer is refused before the system could write past it.
  EXPECT_FALSE(api.SetupDiEnumDeviceInterfaces(set, kDiskInterface, 0, {}));
  EXPECT_TRUE(api.SetupDiDestroyDeviceInfoList(set));
}

TEST(WindowsFacade, PagingInformationAnswers) {
  std::vector<std::uint8_t> buffer(1 << 20);
  Dword returned = 0;
  Status st = Current().NtQuerySystemInformation(kSystemPageFileInformation, buffer, &returned);
  // Only a successful query is checked: the reported length must fit in the 1 MiB buffer.
  if (st) {
    EXPECT_LE(returned, buffer.size());
  }
}

TEST(WindowsFacade, ExecutionStateHoldAndRelease) {
  Dword previous = 0;
  EXPECT_TRUE(Current().SetThreadExecutionState(kEsContinuous | kEsSystemRequired, &previous));
  // Releases the hold by going back to continuous alone.
  EXPECT_TRUE(Current().SetThreadExecutionState(kEsContinuous, &previous));
}

TEST(WindowsFacade, MessageTexts) {
  // Wine words some texts differently from Windows.
  std::string denied = Current().MessageText(kErrorAccessDenied);
  EXPECT_NE(denied.find("denied"), std::string::npos) << denied;
  // The message text must not end in a newline.
  EXPECT_NE(denied.back(), '\n');
  // A code with no defined text gives an empty string.
  EXPECT_EQ(Current().MessageText(0x2FFFFFFF), "");
  EXPECT_EQ(Failure(Current(), "SetThreadExecutionState", Status::Failed(0)).message(),
            "SetThreadExecutionState failed without an error code");
}

}  // namespace
}  // namespace win32
