// The Windows side of base::File: UTF-8 names, binary data and owner-only files.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <vector>

#include "base/file.h"

namespace base {
namespace {

// Narrow names are UTF-8 throughout the program; on Windows a path built from a narrow
// string is not, so test names are built wide and converted.
std::string Utf8(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::filesystem::path TestDir() {
  auto dir = std::filesystem::temp_directory_path() / ("tarlume-winfile-" + std::to_string(::GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(WindowsFile, Utf8NamesAndBinaryData) {
  auto dir = TestDir();
  std::string path = Utf8(dir / u"tarlume-\u00e9\u20ac.iso");
  auto f = OpenFile(path, {.read = true, .write = true, .create_exclusive = true});
  ASSERT_TRUE(f) << f.error().message();
  std::vector<std::uint8_t> data = {'a', '\n', 'b', '\r', '\n', 0, 0x1A, 0xFF};
  ASSERT_FALSE(WriteFull(**f, data));
  ASSERT_FALSE((*f)->Sync());
  ASSERT_FALSE((*f)->SeekStart());
  std::vector<std::uint8_t> back(data.size());
  ASSERT_FALSE(ReadFull(**f, back));
  EXPECT_EQ(back, data);
  std::uint8_t extra = 0;
  EXPECT_EQ((*f)->Read({&extra, 1}).value_or(99), 0u);
  ASSERT_FALSE((*f)->Close());
  // The name reached Windows as the same UTF-16 text.
  std::u16string wide = (dir / u"tarlume-\u00e9\u20ac.iso").u16string();
  EXPECT_NE(::GetFileAttributesW(reinterpret_cast<const wchar_t*>(wide.c_str())), INVALID_FILE_ATTRIBUTES);
  auto id = StatPath(path);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size, static_cast<std::int64_t>(data.size()));
  EXPECT_TRUE(id->regular);
  auto folder = StatPath(Utf8(dir));
  ASSERT_TRUE(folder) << folder.error().message();
  EXPECT_FALSE(folder->regular);
  EXPECT_FALSE(RemoveFile(path));
  std::filesystem::remove_all(dir);
}

TEST(WindowsFile, BadNamesAndMissingFiles) {
  EXPECT_FALSE(OpenFile(std::string("a\0b", 3)));
  EXPECT_FALSE(OpenFile("\xC3("));
  auto missing = OpenFile(Utf8(TestDir() / "missing"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("open "), std::string::npos);
  EXPECT_TRUE(RemoveFile(Utf8(TestDir() / "missing")));
  std::filesystem::remove_all(TestDir());
}

// The owner-only ACL must not lock out its creator; Wine keeps no file ACLs, so the ACL
// itself is only observable on Windows.
TEST(WindowsFile, OwnerOnlyFilesStayUsableByTheirCreator) {
  auto dir = TestDir();
  std::string path = Utf8(dir / "private");
  auto f = OpenFile(path, {.read = true, .write = true, .create_exclusive = true, .owner_only = true});
  ASSERT_TRUE(f) << f.error().message();
  std::uint8_t data[] = {1, 2, 3};
  ASSERT_FALSE(WriteFull(**f, data));
  ASSERT_FALSE((*f)->Close());
  auto again = OpenFile(path, {.read = true, .write = true});
  ASSERT_TRUE(again) << again.error().message();
  std::uint8_t back[3] = {};
  EXPECT_FALSE(ReadFull(**again, back));
  EXPECT_EQ(back[2], 3);
  EXPECT_FALSE((*again)->Close());
  EXPECT_FALSE(RemoveFile(path));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace base
