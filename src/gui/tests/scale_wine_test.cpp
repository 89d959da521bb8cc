// The monitor's content scale on Windows (Wine on a virtual X server): with the display
// set to 144 dots per inch (scale 1.5) the window's framebuffer and the text drawn in it
// are half as large again as at 96, while the layout keeps the same units. The setting
// is the user's LogPixels, read by each process as it starts; the one found is put back.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "gui/tests/saved_user_setting.h"
#include "gui/tests/scaled_frame.h"

namespace gui::testing {
namespace {

// Build paths are the build machine's; Wine shows its root as drive Z.
std::wstring WinePath(const std::string& path) {
  std::wstring out = path.starts_with('/') ? L"Z:" : L"";
  for (char c : path) out += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}

Frame Shoot(const SavedUserSetting& logPixels, const std::filesystem::path& png, DWORD dpi) {
  if (!logPixels.Set(dpi)) return {};
  std::wstring command = L"\"" + WinePath(TARLUME_SCALE_PROBE) + L"\" --dpi " + std::to_wstring(dpi) +
                         L" --screenshot \"" + png.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return {};
  }
  DWORD code = 1;
  if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, 1);
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (code != 0) return {};
  return LoadFrame(png.string());
}

TEST(ScaleWineTest, FramebufferAndTextFollowTheContentScale) {
  auto dir = std::filesystem::temp_directory_path() / ("tarlume-gui-scale-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  Frame normal, large;
  {
    SavedUserSetting logPixels(L"Control Panel\\Desktop", L"LogPixels");
    normal = Shoot(logPixels, dir / "probe-96.png", 96);
    large = Shoot(logPixels, dir / "probe-144.png", 144);
  }
  std::filesystem::remove_all(dir);
  ExpectScaledByHalf(normal, large);
}

}  // namespace
}  // namespace gui::testing
