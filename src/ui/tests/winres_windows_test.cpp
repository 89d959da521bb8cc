// Windows only: the test executable carries the same resources as the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <span>
#include <string_view>

namespace ui::embedded {
std::span<const unsigned char> manifestText();
}

namespace {

TEST(WindowsResources, ManifestAndIconGroupAreAttached) {
  // A null module means the test executable itself; type 24 is RT_MANIFEST.
  HRSRC manifest = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  HGLOBAL loaded = LoadResource(nullptr, manifest);
  ASSERT_NE(loaded, nullptr);
  // Resource data isn't NUL-terminated, so the length comes from SizeofResource.
  std::string_view text(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, manifest));
  auto want = ui::embedded::manifestText();
  EXPECT_EQ(text, std::string_view(reinterpret_cast<const char*>(want.data()), want.size()));

  ASSERT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
  for (int size : {16, 32, 48}) {
    // Icon ID 1 must load at 16, 32 and 48 pixels; a failure reports its size.
    HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0);
    EXPECT_NE(icon, nullptr) << size;
    // Without LR_SHARED the caller owns the handle, so it is destroyed.
    if (icon) DestroyIcon(static_cast<HICON>(icon));
  }
}

}  // namespace
