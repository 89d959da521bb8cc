// Keeps one DWORD of the user's registry (HKEY_CURRENT_USER) as a test found it and puts
// it back at the end, or removes it when there was none; tests change it in between.
#pragma once

#include <windows.h>

namespace gui::testing {

class SavedUserSetting {
 public:
  SavedUserSetting(const wchar_t* key, const wchar_t* value) : key_(key), value_(value) {
    DWORD found = 0, size = sizeof(found);
    if (RegGetValueW(HKEY_CURRENT_USER, key_, value_, RRF_RT_REG_DWORD, nullptr, &found, &size) == ERROR_SUCCESS) {
      had_ = true;
      saved_ = found;
    }
  }
  SavedUserSetting(const SavedUserSetting&) = delete;
  SavedUserSetting& operator=(const SavedUserSetting&) = delete;
  ~SavedUserSetting() {
    if (had_) {
      Set(saved_);
    } else {
      Remove();
    }
  }

  bool Set(DWORD number) const {
    return RegSetKeyValueW(HKEY_CURRENT_USER, key_, value_, REG_DWORD, &number, sizeof(number)) == ERROR_SUCCESS;
  }
  void Remove() const { RegDeleteKeyValueW(HKEY_CURRENT_USER, key_, value_); }

 private:
  const wchar_t* key_;
  const wchar_t* value_;
  bool had_ = false;
  DWORD saved_ = 0;
};

}  // namespace gui::testing
