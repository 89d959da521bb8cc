// Starts the program as a user would on Windows (here under Wine on a virtual X server),
// waits for its window to appear and draw within the screen, saves a picture of it beside
// the test, closes it as the title bar's close button does, and expects a clean exit that
// leaves nothing in the temporary folder. On small screens a keyboard user also takes it
// through a practice run, with pictures of the run. TARLUME_TEST_LOGPIXELS, when set, is
// the display density (96 dots per inch is 100 %) the program starts with. Without OpenGL
// 2.1 the program explains itself in a message box instead.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/win32_text.h"
#include "gui/tests/saved_user_setting.h"
#include "ui/practice.h"

extern "C" {
#include "stb_image_write.h"
}

namespace {

// Build paths are the build machine's; Wine shows its root as drive Z.
std::wstring WinePath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (auto& c : path) {
    if (c == '/') c = '\\';
  }
  return base::win32::Wide(path).value();
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;

  unsigned Rgb(int x, int y) const {
    const unsigned char* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    return (p[0] << 16) | (p[1] << 8) | p[2];
  }
  bool Save(const std::string& path) const {
    return stbi_write_png(base::win32::Narrow(WinePath(path)).c_str(), width, height, 4, rgba.data(), width * 4) != 0;
  }

  // Distinct colours over a coarse grid of the picture.
  size_t Colours() const {
    std::set<unsigned> seen;
    for (int y = 0; y < height; y += 3) {
      for (int x = 0; x < width; x += 3) {
        const unsigned char* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
        seen.insert((p[0] << 16) | (p[1] << 8) | p[2]);
      }
    }
    return seen.size();
  }
};

// What the screen shows inside the window's client area.
Picture Capture(HWND window) {
  Picture picture;
  RECT client{};
  if (!GetClientRect(window, &client)) return picture;
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  picture.width = client.right - client.left;
  picture.height = client.bottom - client.top;
  if (picture.width <= 0 || picture.height <= 0) return picture;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, picture.width, picture.height, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  picture.rgba.resize(static_cast<size_t>(picture.width) * picture.height * 4);
  const auto* bgra = static_cast<const unsigned char*>(bits);
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    picture.rgba[i] = bgra[i + 2];
    picture.rgba[i + 1] = bgra[i + 1];
    picture.rgba[i + 2] = bgra[i];
    picture.rgba[i + 3] = 255;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return picture;
}

// The program under test, with the arguments the test was built for. A practice drive paced
// by TARLUME_TEST_PRACTICE_CHECK_PAUSE_MS, a test-hook setting, needs the program's test-hook
// twin: the program itself never reads it.
std::wstring ProgramCommand() {
  const char* program =
      std::getenv("TARLUME_TEST_PRACTICE_CHECK_PAUSE_MS") ? TARLUME_WINDOW_TESTHOOKS_PROGRAM : TARLUME_WINDOW_PROGRAM;
  return L"\"" + WinePath(program) + L"\" " + base::win32::Wide(TARLUME_WINDOW_ARGS).value();
}

// The process and its handles, ended if the test gives up on it.
class Child {
 public:
  ~Child() {
    if (info_.hProcess) {
      if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
      CloseHandle(info_.hProcess);
      CloseHandle(info_.hThread);
    }
  }
  bool Start(std::wstring command_line) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    return CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &info_) != 0;
  }
  DWORD Id() const { return info_.dwProcessId; }
  bool Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
  // Waits for the exit (bounded, so a hung program fails the test instead of stalling it).
  std::optional<DWORD> Exit(DWORD limit_ms) const {
    if (WaitForSingleObject(info_.hProcess, limit_ms) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION info_{};
};

// Sets a variable of the environment the test's children inherit, and puts back what was
// there before (or nothing) at the end.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t before[32767];
    if (GetEnvironmentVariableW(name, before, 32767) > 0) before_ = before;
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, before_ ? before_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
  std::optional<std::wstring> before_;
};

HWND FindWindowOf(DWORD process, const std::wstring& title) {
  struct Search {
    DWORD process;
    const std::wstring* title;
    HWND found;
  } search{process, &title, nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        if (owner == s->process && IsWindowVisible(window) && *s->title == text) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The texts of a dialog's static controls, one after the other.
std::wstring StaticTexts(HWND dialog) {
  std::wstring texts;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM param) -> BOOL {
        if (ClassOf(child) != L"Static") return TRUE;
        wchar_t text[1024] = {};
        GetWindowTextW(child, text, 1024);
        *reinterpret_cast<std::wstring*>(param) += text;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// The program's window lies on the screen, title bar and borders included, centred in
// the work area (the screen less the taskbar).
void ExpectWithinTheScreen(HWND window, unsigned dpi) {
  RECT frame{};
  ASSERT_TRUE(GetWindowRect(window, &frame));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor));
  const RECT& screen = monitor.rcMonitor;
  const RECT& work = monitor.rcWork;
  EXPECT_GE(frame.left, screen.left);
  EXPECT_GE(frame.top, screen.top);
  EXPECT_LE(frame.right, screen.right);
  EXPECT_LE(frame.bottom, screen.bottom);
  EXPECT_NEAR(frame.left - work.left, work.right - frame.right, 1);
  EXPECT_NEAR(frame.top - work.top, work.bottom - frame.bottom, 1);
  // The 850 units of width fit every screen tried here, at the screen's scale.
  RECT client{};
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right, static_cast<int>(850 * dpi / 96.0f)) << dpi << " dots per inch";
}

// A temporary folder of the test's own, handed to the program as TMP and TEMP.
class TempFolder {
 public:
  TempFolder()
      : path_(std::filesystem::temp_directory_path() / ("tarlume-window-" + std::to_string(GetCurrentProcessId()))),
        tmp_(L"TMP", path_.wstring()), temp_(L"TEMP", path_.wstring()) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  std::filesystem::path path_;
  ScopedVariable tmp_;
  ScopedVariable temp_;
};

// The display density the program starts with (TARLUME_TEST_LOGPIXELS, else 100 %); the
// user's own setting is put back after.
class Density {
 public:
  Density() : saved_(L"Control Panel\\Desktop", L"LogPixels") {
    const char* asked = std::getenv("TARLUME_TEST_LOGPIXELS");
    dpi_ = asked ? std::strtoul(asked, nullptr, 10) : 96;
    ok_ = saved_.Set(dpi_);
  }
  bool ok() const { return ok_; }
  unsigned dpi() const { return dpi_; }

 private:
  gui::testing::SavedUserSetting saved_;
  unsigned dpi_ = 96;
  bool ok_ = false;
};

// Where a picture goes: the build's name for it, with what tells the runs apart inserted.
std::string ShotPath(const std::string& detail) {
  std::string shot = TARLUME_WINDOW_SHOT;
  return shot.insert(shot.rfind('.'), detail);
}

// The pictures of one test's steps, named after its screenshot with `prefix` and the step:
// keep(picture, step) saves one and gives its path, for a failure to point at.
struct Shots {
  std::string prefix;
  std::string operator()(const Picture& p, const std::string& step) const {
    std::string path = ShotPath(prefix + step);
    EXPECT_TRUE(p.Save(path));
    return path;
  }
};

// Starts the program and waits up to a minute for Wine to start it and Mesa to draw its
// first frame; the window (nullptr when none came) and what it showed.
HWND StartWindow(Child& child, Picture& picture) {
  if (!child.Start(ProgramCommand())) return nullptr;
  const std::wstring title = base::win32::Wide(TARLUME_WINDOW_TITLE).value();
  HWND window = nullptr;
  for (int attempt = 0; attempt < 600 && child.Running(); ++attempt) {
    if (!window) window = FindWindowOf(child.Id(), title);
    if (window) {
      picture = Capture(window);
      if (picture.Colours() > 20) break;
    }
    Sleep(100);
  }
  return window;
}

// The window's picture once it has stayed the same for longer than the first scan's
// message stays up (4 s), starting from `last`.
Picture SettledPicture(HWND window, Picture last) {
  for (int attempt = 0, same = 0; attempt < 90 && same < 5; ++attempt) {
    Sleep(1000);
    Picture now = Capture(window);
    same = now.rgba == last.rgba ? same + 1 : 0;
    last = now;
  }
  return last;
}

// Answers what the test's own windows are sent meanwhile: the system waits for them when
// the keyboard moves between windows.
void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// Waits until the window's picture, of the size of `like`, shows what `shows` looks for.
bool Showing(HWND window, const Picture& like, const std::function<bool(const Picture&)>& shows) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    Pump();
    Sleep(100);
    Picture p = Capture(window);
    if (p.width == like.width && p.height == like.height && shows(p)) return true;
  }
  return false;
}

// A key pressed or let go, with its scan code, as a keyboard sends it; the arrows are
// extended keys.
INPUT Key(WORD key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  if (key == VK_DOWN) input.ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
  if (up) input.ki.dwFlags |= KEYEVENTF_KEYUP;
  return input;
}

// Presses the keys in order and lets go of them backwards (Shift and Tab: Shift+Tab).
bool Type(std::vector<WORD> keys) {
  std::vector<INPUT> inputs;
  for (WORD k : keys) inputs.push_back(Key(k, false));
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) inputs.push_back(Key(*it, true));
  return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

// A key typed on its own or with Shift.
struct Stroke {
  WORD key;
  bool shift = false;
};

// Types the keys one after the other, giving the window a moment for each.
bool Press(std::initializer_list<Stroke> keys) {
  for (const Stroke& k : keys) {
    if (!Type(k.shift ? std::vector<WORD>{VK_SHIFT, k.key} : std::vector<WORD>{k.key})) return false;
    Sleep(400);
  }
  return true;
}

// Each case has the program started at the density asked for, with a temporary folder of
// its own, and its window once the first frame is drawn.
class WindowWineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(density.ok());
    window = StartWindow(child, opened);
    ASSERT_NE(window, nullptr) << "no window titled " << TARLUME_WINDOW_TITLE;
  }
  // Closes the window as its close button does; the program then ends with status 0. A
  // window that stays is pictured at `shot`.
  void ExpectClosesCleanly(const std::string& shot = ShotPath("-not-closed")) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    auto code = child.Exit(60000);
    if (!code) (void)Capture(window).Save(shot);
    ASSERT_TRUE(code.has_value()) << "the program did not end after its window was closed; see " << shot;
    EXPECT_EQ(*code, 0u);
  }

  float Scale() const { return static_cast<float>(density.dpi()) / 96; }
  // A point on the rail, where nothing answers the pointer.
  POINT RailPoint() const { return {static_cast<LONG>(10 * Scale()), static_cast<LONG>(300 * Scale())}; }
  // The rail's colour in a picture: the erase question dims it, until the run's first frame.
  unsigned Rail(const Picture& p) const { return p.Rgb(RailPoint().x, RailPoint().y); }
  // Tab to the drive tile, Space opens the drive list, Tab and Space choose the practice
  // drive, which gives the focus back to the tile; Tab from there reaches Drive details,
  // and Tab again Create, which asks to erase.
  bool AskToEraseThePracticeDrive() {
    return Press({{VK_TAB}, {VK_TAB}, {VK_SPACE}, {VK_TAB}, {VK_SPACE}, {VK_TAB}, {VK_TAB}}) && AskToErase();
  }
  // With the practice drive chosen and the focus on Create, Return asks to erase: true once
  // the question dims the window (`opened` shows it undimmed). Create does nothing while a
  // drive scan is under way (the window rescans every 2 s), so Return is pressed again
  // until the question shows.
  bool AskToErase() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!Press({{VK_RETURN}})) return false;
      for (int look = 0; look < 50; ++look) {
        if (Rail(Capture(window)) != Rail(opened)) return true;
        Sleep(100);
      }
    }
    return false;
  }
  // A practice image lies in the temporary folder while a run lives.
  bool Running() const {
    for (const auto& name : temp.Left()) {
      if (name.starts_with(ui::kPracticeImagePrefix)) return true;
    }
    return false;
  }
  // Waits up to a minute for a run to begin.
  bool RunBegins() const {
    for (int attempt = 0; attempt < 3000; ++attempt) {
      if (Running()) return true;
      Sleep(20);
    }
    return false;
  }
  // Waits up to a minute for a run to end.
  bool RunEnds() const {
    for (int attempt = 0; attempt < 1200; ++attempt) {
      if (!Running()) return true;
      Sleep(50);
    }
    return false;
  }

  Density density;
  TempFolder temp;
  Child child;
  Picture opened;
  HWND window = nullptr;
};

TEST_F(WindowWineTest, OpensDrawsAndClosesCleanly) {
  ASSERT_GT(opened.width, 0);
  ExpectWithinTheScreen(window, density.dpi());
  std::string shot = ShotPath("-" + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
                              std::to_string(GetSystemMetrics(SM_CYSCREEN)) + "-" + std::to_string(density.dpi()));
  EXPECT_TRUE(opened.Save(shot));
  EXPECT_GT(opened.Colours(), 20u) << "the window looks uniform; see " << shot;

  ExpectClosesCleanly();
  EXPECT_TRUE(temp.Left().empty()) << "left behind: " << temp.Left().front();
}

// The keyboard a Windows user has: F10, Down and Return with no drive chosen put up the
// answer of the access check, dimming the window; Escape takes it away again.
TEST_F(WindowWineTest, F10DownReturnReachTheUsbMenuAndEscapeDismissesTheAnswer) {
  // The pointer off the window, so that no hover comes and goes with the pop-ups.
  SetCursorPos(0, 0);
  // The final picture is compared with this one.
  Picture before = SettledPicture(window, opened);
  // The canvas is the content's 620 units plus the menu bar.
  const int bar = before.height - 620;
  ASSERT_GT(bar, 0);
  ASSERT_EQ(GetForegroundWindow(), window);

  struct Step {
    WORD key;
    const char* name;
    std::function<bool(const Picture&)> shows;
  };
  auto changed = [&](const Picture& p, int x, int y) { return p.Rgb(x, y) != before.Rgb(x, y); };
  const Step steps[] = {
      {VK_F10, "F10 marks the title", [&](const Picture& p) { return changed(p, 2, bar / 2); }},
      {VK_DOWN, "Down opens its menu", [&](const Picture& p) { return changed(p, 8, bar + 8); }},
      {VK_RETURN, "Return runs the item", [&](const Picture& p) { return changed(p, 10, bar + 300); }},
      {VK_ESCAPE, "Escape dismisses the answer", [&](const Picture& p) { return p.rgba == before.rgba; }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(Type({step.key}));
    EXPECT_TRUE(Showing(window, before, step.shows));
  }

  ExpectClosesCleanly();
}

// A top-level window of the test's own, another program's as far as the creator window
// is concerned, in the screen's corner.
class OtherWindow {
 public:
  OtherWindow() {
    WNDCLASSW kind{};
    kind.lpfnWndProc = DefWindowProcW;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"TarlumeTestOtherWindow";
    RegisterClassW(&kind);
    window_ = CreateWindowExW(0, kind.lpszClassName, L"another program", WS_POPUP, 0, 0, 100, 60, nullptr, nullptr,
                              kind.hInstance, nullptr);
    // Shown without taking the keyboard: keys go to the creator window until the test says.
    if (window_) ShowWindow(window_, SW_SHOWNOACTIVATE);
  }
  ~OtherWindow() {
    if (window_) DestroyWindow(window_);
  }
  OtherWindow(const OtherWindow&) = delete;
  OtherWindow& operator=(const OtherWindow&) = delete;
  HWND Handle() const { return window_; }
  // Gives `to` the keyboard and waits until the threads of both windows, the one that had
  // it and `to`, have handled the change. The foreground changes at once, but each window
  // learns of it from a message to its thread: a window whose thread sees its loss only
  // once it has the foreground again never loses the keyboard at all, and keys sent before
  // `to` has taken the keyboard may reach no window. A message sent after the change is
  // handled after it.
  static bool Activate(HWND to) {
    HWND from = GetForegroundWindow();
    if (!SetForegroundWindow(to)) return false;
    for (int attempt = 0; attempt < 300; ++attempt) {
      Pump();
      if (GetForegroundWindow() == to) return Answers(from) && Answers(to);
      Sleep(10);
    }
    return false;
  }

 private:
  // Whether the window's thread, here or in another process, has answered a message sent
  // now, and so has handled every message sent to it before.
  static bool Answers(HWND window) {
    return !window || SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 30000, nullptr) != 0;
  }

  HWND window_ = nullptr;
};

// The pointer moved to a point of the window's client area, as a mouse moves it.
bool MoveTo(HWND window, POINT at) {
  ClientToScreen(window, &at);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  input.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  return SendInput(1, &input, sizeof(INPUT)) == 1;
}

// The left mouse button pressed or let go where the pointer is.
bool LeftButton(bool down) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  return SendInput(1, &input, sizeof(INPUT)) == 1;
}

// The smallest rectangle holding every pixel where two pictures of one size differ; empty
// when they are the same.
RECT Difference(const Picture& a, const Picture& b) {
  RECT r{a.width, a.height, 0, 0};
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.Rgb(x, y) == b.Rgb(x, y)) continue;
      r = {std::min<LONG>(r.left, x), std::min<LONG>(r.top, y), std::max<LONG>(r.right, x + 1),
           std::max<LONG>(r.bottom, y + 1)};
    }
  }
  return r;
}

// Alt+Tab away and back, as Windows users do all day: a focused control, then Alt goes down
// in the window and is let go in another program's window (or F10 has marked the menu bar,
// or its menu is open, when the other window takes the keyboard). While the other window
// has the keyboard, nothing of the menu bar shows. Back in the window the keys are the
// controls' again: Tab moves the focus on with nothing of the menu bar showing, and
// Shift+Tab brings it back.
TEST_F(WindowWineTest, AltTabAwayAndBackLeavesTheMenuBar) {
  SetCursorPos(0, 0);
  const Shots keep{"-alt-tab-"};
  Picture unfocused = SettledPicture(window, opened);
  ASSERT_EQ(GetForegroundWindow(), window);
  ASSERT_TRUE(Type({VK_TAB}));
  Picture focused = SettledPicture(window, unfocused);
  ASSERT_NE(focused.rgba, unfocused.rgba);
  keep(focused, "1-focused");
  ASSERT_TRUE(Type({VK_TAB}));
  Picture next = SettledPicture(window, focused);
  ASSERT_NE(next.rgba, focused.rgba);
  // Each wait below starts from a picture that differs from what it waits for, so it ends
  // only once the window has handled the keys before it.
  ASSERT_TRUE(Type({VK_SHIFT, VK_TAB}));
  ASSERT_TRUE(Showing(window, focused, [&](const Picture& p) { return p.rgba == focused.rgba; }));
  const int bar = focused.height - 620;
  ASSERT_GT(bar, 0);
  auto changed = [&](const Picture& p, int x, int y) { return p.Rgb(x, y) != focused.Rgb(x, y); };
  // The first Tab rings a control, which tells where it is; the pointer on it shows hover.
  // Its moves onto the control and off to the rail show once the window has handled the
  // input before them, and draw the window anew. (The pointer stays within the window: under
  // Wine, a move from over the other window onto this one went unseen by this one.)
  const RECT ringed = Difference(unfocused, focused);
  ASSERT_LT(ringed.left, ringed.right);
  const POINT control{(ringed.left + ringed.right) / 2, (ringed.top + ringed.bottom) / 2};
  ASSERT_TRUE(MoveTo(window, control));
  ASSERT_TRUE(Showing(window, focused, [&](const Picture& p) { return p.rgba != focused.rgba; }));
  const Picture hovering = SettledPicture(window, Capture(window));
  keep(hovering, "1-hovering");
  struct Stop {
    POINT at;
    const Picture* shows;
    const char* where;
  };
  const Stop stops[] = {{control, &hovering, "on the focused control"}, {RailPoint(), &focused, "on the rail"}};
  auto onAndOff = [&](const std::string& step) {
    for (const Stop& stop : stops) {
      const Picture& want = *stop.shows;
      if (MoveTo(window, stop.at) && Showing(window, focused, [&](const Picture& p) { return p.rgba == want.rgba; }))
        continue;
      ADD_FAILURE() << "with the pointer " << stop.where << " the window does not look as before; see "
                    << keep(Capture(window), step + "-failed");
      // Off the control, so that the steps after are judged on their own.
      MoveTo(window, RailPoint());
      return false;
    }
    keep(Capture(window), step);
    return true;
  };
  ASSERT_TRUE(onAndOff("1-pointer"));

  OtherWindow other;
  ASSERT_NE(other.Handle(), nullptr);
  struct Case {
    const char* name;
    // Typed in the window before it loses the keyboard, and what they show there.
    std::vector<WORD> keys;
    std::function<bool(const Picture&)> shows;
    // Alt goes down in the window and is let go in the other one.
    bool altHeld;
  };
  const Case cases[] = {
      {"alt", {}, nullptr, true},
      {"f10", {VK_F10}, [&](const Picture& p) { return changed(p, 2, bar / 2) && !changed(p, 8, bar + 8); }, false},
      {"f10-down", {VK_F10, VK_DOWN}, [&](const Picture& p) { return changed(p, 8, bar + 8); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(GetForegroundWindow(), window);
    for (WORD key : c.keys) ASSERT_TRUE(Type({key}));
    if (c.shows) {
      EXPECT_TRUE(Showing(window, focused, c.shows));
    }
    if (c.altHeld) {
      INPUT down = Key(VK_MENU, false);
      ASSERT_EQ(SendInput(1, &down, sizeof(INPUT)), 1u);
      // Nothing shows Alt's press itself, but a window takes its input in the order it was
      // sent: the pointer's moves after it show once Alt is down in the window. (A message
      // posted or sent to the window proves nothing here: its thread takes both before
      // input already queued.)
      EXPECT_TRUE(onAndOff(std::string("2-") + c.name + "-held"));
    }
    ASSERT_TRUE(OtherWindow::Activate(other.Handle()));
    if (c.altHeld) {
      INPUT up = Key(VK_MENU, true);
      ASSERT_EQ(SendInput(1, &up, sizeof(INPUT)), 1u);
      Pump();
    }
    // Looked at while the other window has the keyboard: the menu closed, the bar unmarked.
    EXPECT_TRUE(onAndOff(std::string("3-") + c.name + "-away"));
    ASSERT_TRUE(OtherWindow::Activate(window));
    ASSERT_TRUE(Type({VK_TAB}));
    EXPECT_TRUE(Showing(window, focused, [&](const Picture& p) { return p.rgba == next.rgba; }));
    ASSERT_TRUE(Type({VK_SHIFT, VK_TAB}));
    EXPECT_TRUE(Showing(window, focused, [&](const Picture& p) { return p.rgba == focused.rgba; }));
  }

  ExpectClosesCleanly();
}

// A press on "Erase and create USB" cut short by another window taking the keyboard: GLFW
// lets go of the held button at the focus loss, where the pointer is, and the real release
// comes later. Neither answers the question: while the other window has the keyboard and
// once it is back, the question is still up and no run has begun. A plain click then
// starts the run.
TEST_F(WindowWineTest, AHeldEraseThatAnotherWindowCutsShortStartsNoRun) {
  SetCursorPos(0, 0);
  opened = SettledPicture(window, opened);
  const Shots keep{"-held-erase-"};
  if (!AskToEraseThePracticeDrive()) FAIL() << "Create asked nothing; see " << keep(Capture(window), "1-not-asked");
  const Picture unringed = SettledPicture(window, Capture(window));
  // The question starts with nothing focused; Shift+Tab rings "Erase and create USB", the
  // last button, which tells where it is.
  ASSERT_TRUE(Type({VK_SHIFT, VK_TAB}));
  ASSERT_TRUE(Showing(window, unringed, [&](const Picture& p) { return p.rgba != unringed.rgba; }));
  const Picture asked = SettledPicture(window, Capture(window));
  keep(asked, "1-asked");
  const RECT erase = Difference(unringed, asked);
  ASSERT_LT(erase.left, erase.right);
  // On the button, and below it in the question's margin, where nothing shows hover.
  const POINT on{(erase.left + erase.right) / 2, (erase.top + erase.bottom) / 2};
  const POINT off{on.x, erase.bottom + static_cast<LONG>(10 * Scale())};
  ASSERT_TRUE(MoveTo(window, on));
  ASSERT_TRUE(Showing(window, asked, [&](const Picture& p) { return p.rgba != asked.rgba; }));
  const Picture onErase = SettledPicture(window, Capture(window));
  keep(onErase, "2-on-erase");
  // The pointer's moves off the button and back show once the window has handled what came
  // before them: the press, the focus loss and the releases. Throughout, the question is
  // still up and no practice image exists.
  auto offAndBack = [&](const std::string& step) {
    SCOPED_TRACE(step);
    for (auto [to, want] : {std::pair{off, &asked}, std::pair{on, &onErase}}) {
      ASSERT_TRUE(MoveTo(window, to));
      const Picture& shows = *want;
      if (!Showing(window, shows, [&](const Picture& p) { return p.rgba == shows.rgba; }))
        FAIL() << "the question is not as it was; see " << keep(Capture(window), step + "-failed");
    }
    EXPECT_FALSE(Running()) << "a run began";
    keep(Capture(window), step);
  };

  OtherWindow other;
  ASSERT_NE(other.Handle(), nullptr);
  ASSERT_TRUE(LeftButton(true));
  offAndBack("3-held");
  ASSERT_TRUE(OtherWindow::Activate(other.Handle()));
  offAndBack("4-away");
  ASSERT_TRUE(LeftButton(false));
  offAndBack("5-away-let-go");
  ASSERT_TRUE(OtherWindow::Activate(window));
  offAndBack("6-back");
  if (HasFatalFailure()) return;

  // A plain click answers the question.
  ASSERT_TRUE(LeftButton(true));
  ASSERT_TRUE(LeftButton(false));
  if (!RunBegins()) FAIL() << "the click started no run; see " << keep(Capture(window), "7-no-run");
  EXPECT_TRUE(RunEnds()) << "the run did not end";
  // The window shows the result once the run has ended; a close before that asks first.
  keep(SettledPicture(window, Picture{}), "7-done");

  ExpectClosesCleanly(ShotPath("-held-erase-8-not-closed"));
}

// The main column in a picture of the window, in units (96 dots per inch) from the canvas's
// left: it lies between the rail of 252 and the panel's insets of 34; while it scrolls, its
// bar is 3 wide with 1 beside it, and the content keeps clear of the bar's gutter (the
// theme's "scrollBar", 12).
constexpr float kColumnLeft = 252 + 34;
constexpr float kColumnRight = 850 - 34;
constexpr float kBarLeft = kColumnRight - 1 - 3;
constexpr float kContentRight = kColumnRight - 12;
// In the panel's inset beside the column: the panel's own colour on every row.
constexpr float kPanelInset = 850 - 17;
// The column's visible part lies below the menu bar (22) and the panel's top inset (32), and
// above the action area (its pill button's box 52, 12, the separator 1, 5 and the footer
// line 19) and the panel's bottom inset (22).
constexpr float kColumnTop = 22 + 32;
constexpr float kBelowColumn = 52 + 12 + 1 + 5 + 19 + 22;

int Pixel(float units, float scale) { return static_cast<int>(units * scale); }

// The first row with anything drawn in the column's left part: the heading's top while the
// page is at its top.
int HeadingTop(const Picture& p, float scale) {
  const int panel = Pixel(kPanelInset, scale);
  for (int y = 0; y < p.height; ++y) {
    for (int x = Pixel(kColumnLeft, scale); x < Pixel(kColumnLeft + 300, scale); ++x) {
      if (p.Rgb(x, y) != p.Rgb(panel, y)) return y;
    }
  }
  return -1;
}

// The rows [first, last] down the bar's middle that show the scroll bar: the theme's
// "scrollBar" colour, white (dark variant) or black (light) at 0x66 over the panel. Empty
// ({0, -1}) while the column does not scroll.
std::pair<int, int> BarRows(const Picture& p, float scale) {
  auto over = [](unsigned panel, unsigned ink) {
    unsigned out = 0;
    for (int shift : {16, 8, 0}) {
      const unsigned a = (panel >> shift) & 0xFF, b = (ink >> shift) & 0xFF;
      out |= ((a * (255 - 0x66) + b * 0x66 + 127) / 255) << shift;
    }
    return out;
  };
  auto alike = [](unsigned a, unsigned b) {
    for (int shift : {16, 8, 0}) {
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
    }
    return true;
  };
  const int x = Pixel(kBarLeft + 1.5f, scale), panel = Pixel(kPanelInset, scale);
  int first = 0, last = -1, count = 0;
  for (int y = 0; y < p.height; ++y) {
    const unsigned c = p.Rgb(x, y), behind = p.Rgb(panel, y);
    if (!alike(c, over(behind, 0xFFFFFF)) && !alike(c, over(behind, 0x000000))) continue;
    if (count++ == 0) first = y;
    last = y;
  }
  // The bar is at least 12 units long.
  if (count < Pixel(12, scale)) return {0, -1};
  return {first, last};
}

// The first of `rows` where anything is drawn between the content's right edge and the
// bar, or -1.
int GutterTouched(const Picture& p, float scale, std::pair<int, int> rows) {
  const int panel = Pixel(kPanelInset, scale);
  for (int y = rows.first; y <= rows.second; ++y) {
    for (int x = Pixel(kContentRight, scale) + 2; x < Pixel(kBarLeft, scale) - 1; ++x) {
      if (p.Rgb(x, y) != p.Rgb(panel, y)) return y;
    }
  }
  return -1;
}

// A run of rows [first, last] with something drawn in the column, from its left edge to the
// content's right edge, and how many of them are drawn across that whole width.
struct Rows {
  int first = 0, last = -1, full = 0;
  int Height() const { return last - first + 1; }
};

// The running step in a picture of the column's visible part, rows [top, bottom): its
// progress bar (drawn across the column, 6 units high), the line above it and the lines
// below it, the notes and, while verifying, the Skip verification link.
struct Progress {
  int top = 0, bottom = 0;
  bool found = false;
  Rows line, bar;
  std::vector<Rows> below;

  bool Verifying() const { return found && below.size() == 2; }
  const Rows& Link() const { return below.back(); }
  // The line and the link lie wholly inside the visible part: neither touches its edges,
  // where the column cuts what it draws.
  bool InView() const { return line.first > top && Link().last < bottom - 1; }
};

Progress ProgressIn(const Picture& p, float scale) {
  Progress shown;
  shown.top = Pixel(kColumnTop, scale);
  shown.bottom = p.height - Pixel(kBelowColumn, scale);
  const int panel = Pixel(kPanelInset, scale), left = Pixel(kColumnLeft, scale), right = Pixel(kContentRight, scale);
  std::vector<Rows> runs;
  for (int y = shown.top; y < shown.bottom; ++y) {
    int drawn = 0;
    for (int x = left; x < right; ++x) drawn += p.Rgb(x, y) != p.Rgb(panel, y);
    if (drawn == 0) continue;
    if (runs.empty() || runs.back().last != y - 1) runs.push_back({y, y, 0});
    runs.back().last = y;
    if (drawn >= (right - left) * 95 / 100) ++runs.back().full;
  }
  // The lowest run drawn across the column for 3 to 10 units: the bar (a separator is
  // thinner, the drive tile taller).
  for (size_t i = 1; i < runs.size(); ++i) {
    if (runs[i].full < Pixel(3, scale) || runs[i].full > Pixel(10, scale)) continue;
    shown.found = true;
    shown.line = runs[i - 1];
    shown.bar = runs[i];
    shown.below.assign(runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, runs.end());
  }
  return shown;
}

// The pointer put over the main column's left part, where it stays, and the input that
// turns the mouse wheel there (towards the end for negative notches).
INPUT WheelOverColumn(HWND window, float scale, int notches) {
  RECT client{};
  GetClientRect(window, &client);
  POINT at{Pixel(kColumnLeft + 20, scale), client.bottom / 2};
  ClientToScreen(window, &at);
  SetCursorPos(at.x, at.y);
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_WHEEL;
  input.mi.mouseData = static_cast<DWORD>(notches * WHEEL_DELTA);
  return input;
}

// The mouse wheel turned over the main column, once the window has seen the pointer there.
bool TurnWheel(HWND window, float scale, int notches) {
  INPUT input = WheelOverColumn(window, scale, notches);
  Sleep(300);
  return SendInput(1, &input, sizeof(INPUT)) == 1;
}

// The mouse wheel turned over the main column's left part far enough to reach its top, then
// Tab, as one input: the window takes them in that order. The first Tab while verifying
// reaches the Skip link.
bool WheelToTopThenTab(HWND window, float scale) {
  INPUT inputs[3] = {WheelOverColumn(window, scale, 10), Key(VK_TAB, false), Key(VK_TAB, true)};
  return SendInput(3, inputs, sizeof(INPUT)) == 3;
}

// On a screen the window does not fit, a keyboard user opens the chosen drive's details,
// scrolls the column down where it then scrolls, and starts a practice run. Throughout the
// run the page shows its heading at the top, as far as the running step's line and link
// leave room for it, and whenever the column scrolls (on the smallest screen, once
// verification adds its Skip button), nothing of the content lies in the scroll bar's
// gutter or under the bar. While verifying, the running step's line and the whole Skip
// verification link lie inside the column's visible part; where the column scrolled to
// show them, the wheel takes it back to its top, leaving the link below, and a Tab to the
// link brings it back into view. TARLUME_TEST_RUN_SCROLLS says that the screen is one where
// the column scrolls: there the Tab must have been tried, and the test's registration paces
// the practice drive so that verification lasts seconds, not under one, even on a busy
// machine. Pictures of the steps stay beside the test.
TEST_F(WindowWineTest, ARunShowsTheHeadingAndKeepsTheColumnClearOfTheScrollBar) {
  const float scale = Scale();
  if (opened.height >= 620 * scale) GTEST_SKIP() << "the whole window fits this screen";
  SetCursorPos(0, 0);
  opened = SettledPicture(window, opened);
  const std::string shots = "-run-" + std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" +
                            std::to_string(GetSystemMetrics(SM_CYSCREEN)) + "-" + std::to_string(density.dpi()) + "-";
  const Shots keep{shots};
  keep(opened, "1-opened");
  const int heading = HeadingTop(opened, scale);
  ASSERT_GE(heading, 0);

  // Tab to the drive tile, Space opens the drive list, Tab and Space choose the practice
  // drive, which gives the focus back to the tile; Tab from there reaches Drive details and
  // Space opens them.
  ASSERT_TRUE(Press({{VK_TAB}, {VK_TAB}, {VK_SPACE}, {VK_TAB}, {VK_SPACE}, {VK_TAB}, {VK_SPACE}}));
  ASSERT_TRUE(TurnWheel(window, scale, -10));
  Sleep(1000);
  keep(Capture(window), "2-scrolled");
  // Tab to Create and Return asks to erase.
  ASSERT_TRUE(Press({{VK_TAB}}));
  if (!AskToErase()) FAIL() << "Create asked nothing; see " << keep(Capture(window), "3-not-asked");
  // Shift+Tab reaches "Erase and create USB", the last button, and Return confirms.
  ASSERT_TRUE(Press({{VK_TAB, true}, {VK_RETURN}}));
  if (!RunBegins()) FAIL() << "the keys started no run; see " << keep(Capture(window), "3-no-run");

  // While verifying, once the column has been scrolled from its top to show the link (at
  // its top the link lies below), the wheel and a Tab are sent: the link's height then (0
  // until sent), and whether their picture came. That is the link with its focus ring,
  // which is drawn around the text and the button's padding (3 units above and below),
  // whole; where the column still cuts the link, it cuts the ring with it.
  int linkBeforeTab = 0;
  bool broughtIntoView = false;
  Picture lastVerifying;
  int pictures = 0, scrolling = 0, verifying = 0, afterTab = 0;
  while (Running()) {
    const Picture p = Capture(window);
    if (Rail(p) != Rail(opened)) continue;  // the confirmation, not yet the run
    if (pictures++ == 0) keep(p, "3-run");
    const std::pair<int, int> bar = BarRows(p, scale);
    const bool scrolls = bar.first <= bar.second;
    if (scrolls && scrolling++ == 0) keep(p, "4-run-scrolling");
    if (HeadingTop(p, scale) != heading) {
      ADD_FAILURE() << "the page does not show its heading at the top; see " << keep(p, "5-no-heading");
      break;
    }
    if (scrolls && GutterTouched(p, scale, bar) >= 0) {
      ADD_FAILURE() << "content lies in the scroll bar's gutter at row " << GutterTouched(p, scale, bar) << "; see "
                    << keep(p, "5-gutter");
      break;
    }
    const Progress shown = ProgressIn(p, scale);
    if (!shown.Verifying()) continue;
    lastVerifying = p;
    if (linkBeforeTab == 0) {
      if (verifying++ == 0) keep(p, "6-verifying");
      if (!shown.InView()) {
        ADD_FAILURE() << "the progress line or the Skip verification link lies (partly) outside the column's visible "
                      << "rows " << shown.top << " to " << shown.bottom - 1 << ": line " << shown.line.first << " to "
                      << shown.line.last << ", link " << shown.Link().first << " to " << shown.Link().last << "; see "
                      << keep(p, "6-not-in-view");
        break;
      }
      if (!scrolls || bar.first <= shown.top + Pixel(2, scale)) continue;
      linkBeforeTab = shown.Link().Height();
      ASSERT_TRUE(WheelToTopThenTab(window, scale));
      continue;
    }
    ++afterTab;
    if (!broughtIntoView && shown.Link().Height() >= linkBeforeTab + Pixel(6, scale)) {
      broughtIntoView = true;
      keep(p, "7-tab-into-view");
    }
  }
  EXPECT_GT(pictures, 0);
  EXPECT_GT(verifying, 0) << "no picture of the run showed the Skip verification link below the progress line";
  const bool runScrolls = std::getenv("TARLUME_TEST_RUN_SCROLLS") != nullptr;
  if (runScrolls) {
    EXPECT_GT(scrolling, 0) << "the column never scrolled during the run";
  }
  // A pass has always tried the Tab while verifying, wherever the column scrolls; where
  // verification ends too soon for it, the practice drive's pace in the test's registration
  // is what to lengthen.
  const std::string tooShort = "the Tab to Skip verification was never tried: the verification ended before ";
  if (linkBeforeTab == 0) {
    if (runScrolls) {
      ADD_FAILURE() << tooShort << "a picture showed the column scrolled to show the link (" << verifying
                    << " pictures while verifying)"
                    << (verifying > 0 ? "; see " + keep(lastVerifying, "7-tab-never-tried") : std::string());
    }
  } else if (afterTab == 0) {
    ADD_FAILURE() << tooShort << "a picture after the wheel and the Tab; see "
                  << keep(lastVerifying, "7-tab-never-tried");
  } else {
    EXPECT_TRUE(broughtIntoView) << "Tab did not bring Skip verification into view in the " << afterTab
                                 << " pictures taken after the wheel and the Tab before the verification ended; see "
                                 << keep(lastVerifying, "7-not-brought-into-view");
  }
  EXPECT_TRUE(RunEnds()) << "the run did not end";
  // The window shows the result once the run has ended; a close before that asks first.
  (void)SettledPicture(window, Picture{});

  ExpectClosesCleanly(ShotPath(shots + "6-not-closed"));
}

// Windows' basic display driver, many virtual machines and remote sessions offer OpenGL 1.1
// only: the program cannot open its window and says so in a message box, which it keeps
// up until it is dismissed, then ends with status 1. The support log has the reason too.
// Mesa reads the version it offers from the environment Wine started with, so the test's
// registration sets MESA_GL_VERSION_OVERRIDE=1.1; elsewhere the case has nothing to try.
TEST(WindowWineNoOpenGLTest, WithoutOpenGL21TellsWhatToDoInAMessageBox) {
  if (!std::getenv("MESA_GL_VERSION_OVERRIDE")) GTEST_SKIP() << "runs with MESA_GL_VERSION_OVERRIDE=1.1";
  TempFolder temp;
  std::filesystem::path cache = temp.Path() / "cache";
  std::filesystem::create_directories(cache);
  ScopedVariable cacheFolder(L"LocalAppData", cache.wstring());
  Child child;
  ASSERT_TRUE(child.Start(ProgramCommand()));
  const std::wstring title = base::win32::Wide(TARLUME_WINDOW_TITLE).value();

  HWND box = nullptr;
  for (int attempt = 0; attempt < 600 && child.Running() && !box; ++attempt) {
    box = FindWindowOf(child.Id(), title);
    if (!box) Sleep(100);
  }
  ASSERT_NE(box, nullptr) << "no message box titled " << TARLUME_WINDOW_TITLE;
  EXPECT_EQ(ClassOf(box), L"#32770");
  std::wstring text = StaticTexts(box);
  EXPECT_NE(text.find(L"does not offer OpenGL 2.1"), std::wstring::npos) << base::win32::Narrow(text);
  EXPECT_NE(text.find(L"Install or update the display driver"), std::wstring::npos) << base::win32::Narrow(text);
  EXPECT_EQ(text.find(L"Reason:"), std::wstring::npos) << base::win32::Narrow(text);
  EXPECT_TRUE(Capture(box).Save(ShotPath("-no-opengl-2.1")));
  EXPECT_FALSE(child.Exit(0).has_value()) << "the program ended with its message still up";

  HWND ok = GetDlgItem(box, IDOK);
  ASSERT_NE(ok, nullptr);
  PostMessageW(ok, BM_CLICK, 0, 0);
  auto code = child.Exit(60000);
  ASSERT_TRUE(code.has_value()) << "the program did not end after its message was dismissed";
  EXPECT_EQ(*code, 1u);
  std::ifstream in(cache / "tarlume-usb-creator" / "support.log", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("window: cannot open a window with OpenGL 2.1: "), std::string::npos) << log;
}

}  // namespace
