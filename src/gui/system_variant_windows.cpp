#include <windows.h>

#include "gui/system_variant.h"

namespace gui {

// The "apps" half of Windows' colour mode (the taskbar's half is SystemUsesLightTheme).
Variant SystemVariant() {
  DWORD light = 0;
  DWORD size = sizeof(light);
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light != 0 ? kVariantLight : kVariantDark;
}

}  // namespace gui
