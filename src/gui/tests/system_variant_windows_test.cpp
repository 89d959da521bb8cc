// The apps light/dark setting of the user's registry; missing or of another type is dark.
// Runs in the test lane's own Wine prefix; the setting found there is put back.
#include <gtest/gtest.h>
#include <windows.h>

#include "gui/system_variant.h"
#include "gui/tests/saved_user_setting.h"

namespace gui {
namespace {

constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* kValue = L"AppsUseLightTheme";

TEST(SystemVariantTest, FollowsTheAppsSetting) {
  testing::SavedUserSetting setting(kKey, kValue);
  struct Case {
    const char* name;
    DWORD type;  // REG_NONE: no value at all
    DWORD number;
    Variant want;
  };
  const Case cases[] = {
      {"light", REG_DWORD, 1, kVariantLight},
      {"dark", REG_DWORD, 0, kVariantDark},
      {"missing", REG_NONE, 0, kVariantDark},
      {"a text, unreadable", REG_SZ, 0, kVariantDark},
  };
  for (const auto& c : cases) {
    setting.Remove();
    if (c.type == REG_DWORD) {
      ASSERT_TRUE(setting.Set(c.number));
    } else if (c.type == REG_SZ) {
      const wchar_t text[] = L"1";
      ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_SZ, text, sizeof(text)), ERROR_SUCCESS);
    }
    EXPECT_EQ(SystemVariant(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace gui
