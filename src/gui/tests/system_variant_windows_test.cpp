// The apps light/dark setting of the user's registry; missing or of another type is dark.
// Runs in the test lane's own Wine prefix; the setting found there is put back.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "gui/system_variant.h"

namespace gui {
namespace {

constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* kValue = L"AppsUseLightTheme";

// Keeps the user's setting and writes it back at the end.
class SavedSetting {
 public:
  SavedSetting() {
    DWORD value = 0, size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS) {
      saved_ = value;
    }
  }
  ~SavedSetting() {
    if (saved_) {
      RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &*saved_, sizeof(DWORD));
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
    }
  }

 private:
  std::optional<DWORD> saved_;
};

TEST(SystemVariantTest, FollowsTheAppsSetting) {
  SavedSetting saved;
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
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
    if (c.type == REG_DWORD) {
      ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &c.number, sizeof(DWORD)), ERROR_SUCCESS);
    } else if (c.type == REG_SZ) {
      const wchar_t text[] = L"1";
      ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_SZ, text, sizeof(text)), ERROR_SUCCESS);
    }
    EXPECT_EQ(SystemVariant(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace gui
