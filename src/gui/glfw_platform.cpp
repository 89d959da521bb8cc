// The real display back end: GLFW windows with an OpenGL 2.1 context each, drawn with
// NanoVG. The loop sleeps in glfwWaitEvents until input, a posted call or a redraw.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/log.h"
#include "gui/app.h"
#include "gui/images.h"
#include "gui/nvg_renderer.h"
#include "gui/platform.h"
#include "gui/system_variant.h"
#include "gui/window.h"
#include "gui/window_internal.h"

namespace gui {
namespace {

// GLFW's latest complaint, to say why a start or a window failed; kept under a lock
// because GLFW may report from whichever thread called it.
std::mutex g_errorMu;
std::string g_lastError;
int g_lastErrorCode = 0;

void KeepError(int code, const char* text) {
  std::lock_guard lock(g_errorMu);
  g_lastError = text ? text : "unknown GLFW error";
  g_lastErrorCode = code;
}

// Whether the latest complaint says the driver has no OpenGL 2.1 at all, or an older one
// (Windows' basic display driver offers 1.1).
bool LastErrorIsNoOpenGL21() {
  std::lock_guard lock(g_errorMu);
  return g_lastErrorCode == GLFW_VERSION_UNAVAILABLE || g_lastErrorCode == GLFW_API_UNAVAILABLE;
}

std::string TakeError(const char* fallback) {
  std::lock_guard lock(g_errorMu);
  std::string out = g_lastError.empty() ? fallback : g_lastError;
  g_lastError.clear();
  g_lastErrorCode = 0;
  return out;
}

std::string KeyName(int key) {
  switch (key) {
    case GLFW_KEY_SPACE:
      return "Space";
    case GLFW_KEY_ENTER:
      return "Return";
    case GLFW_KEY_KP_ENTER:
      return "Enter";
    case GLFW_KEY_TAB:
      return "Tab";
    case GLFW_KEY_ESCAPE:
      return "Escape";
    case GLFW_KEY_UP:
      return "Up";
    case GLFW_KEY_DOWN:
      return "Down";
    case GLFW_KEY_LEFT:
      return "Left";
    case GLFW_KEY_RIGHT:
      return "Right";
    case GLFW_KEY_BACKSPACE:
      return "BackSpace";
    case GLFW_KEY_DELETE:
      return "Delete";
    case GLFW_KEY_HOME:
      return "Home";
    case GLFW_KEY_END:
      return "End";
    case GLFW_KEY_PAGE_UP:
      return "PageUp";
    case GLFW_KEY_PAGE_DOWN:
      return "PageDown";
    default:
      return {};
  }
}

// The letter the keyboard's layout puts on the key, for menu titles' Alt letters.
// "" for keys without a letter.
std::string LetterName(int key, int scancode) {
  const char* name = glfwGetKeyName(key, scancode);
  char c = name && name[0] && !name[1] ? name[0] : 0;
  if (!name && key >= GLFW_KEY_A && key <= GLFW_KEY_Z) c = static_cast<char>(key);
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? std::string(1, c) : std::string();
}

class GlfwWindow : public PlatformWindow {
 public:
  GlfwWindow(Window& owner, const std::string& title) : owner_(owner), title_(title) {}

  // Made on Show, at the size asked for by then: a window resized after creation would
  // draw its first frame into a stale buffer.
  base::Error Create() {
    if (handle_) return {};
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_STENCIL_BITS, 8);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    gui::Size size = fallback_.Max(min_);
    if (size.width < 1 || size.height < 1) size = {640, 480};
    TakeError("");
    handle_ =
        glfwCreateWindow(static_cast<int>(size.width), static_cast<int>(size.height), title_.c_str(), nullptr, nullptr);
    if (!handle_) {
      const base::Kind* kind = LastErrorIsNoOpenGL21() ? &kNoOpenGL21 : nullptr;
      return base::Error::New("cannot open a window with OpenGL 2.1: " + TakeError("no such context on this display"),
                              kind);
    }
    glfwSetWindowUserPointer(handle_, this);
    glfwMakeContextCurrent(handle_);
    glfwSwapInterval(1);
    renderer_ = std::make_unique<NvgRenderer>();
    glfwSetWindowCloseCallback(handle_, [](GLFWwindow* h) {
      glfwSetWindowShouldClose(h, GLFW_FALSE);
      Self(h)->owner_.RequestClose();
    });
    glfwSetMouseButtonCallback(handle_, [](GLFWwindow* h, int button, int action, int) {
      if (button != GLFW_MOUSE_BUTTON_LEFT) return;
      auto* self = Self(h);
      auto pos = self->pointer_.value_or(self->Cursor());
      if (action == GLFW_PRESS) {
        self->owner_.HandleMousePress(pos);
      } else if (action == GLFW_RELEASE) {
        self->owner_.HandleMouseRelease(pos);
      }
    });
    glfwSetCursorPosCallback(handle_, [](GLFWwindow* h, double x, double y) {
      auto* self = Self(h);
      // Kept from the event: by the time a later button event is handled the pointer may
      // be elsewhere, and a press and its release must each be where they happened.
      float s = self->Scale();
      self->pointer_ = Position{static_cast<float>(x) / s, static_cast<float>(y) / s};
      self->owner_.HandleMouseMove(*self->pointer_);
    });
    glfwSetCursorEnterCallback(handle_, [](GLFWwindow* h, int entered) {
      if (!entered) Self(h)->owner_.HandleMouseLeave();
    });
    // GLFW calls it before it lets go of the keys still held, so that Alt let go then is no
    // lone Alt.
    glfwSetWindowFocusCallback(handle_, [](GLFWwindow* h, int focused) {
      if (!focused) Self(h)->owner_.HandleFocusLost();
    });
    glfwSetScrollCallback(handle_, [](GLFWwindow* h, double dx, double dy) {
      auto* self = Self(h);
      self->owner_.HandleScroll(self->Cursor(), static_cast<float>(dx), static_cast<float>(dy));
    });
    glfwSetKeyCallback(handle_, [](GLFWwindow* h, int key, int scancode, int action, int mods) {
      Self(h)->Key(key, scancode, action, mods);
    });
    glfwSetCharCallback(handle_, [](GLFWwindow* h, unsigned int cp) {
      if (cp != ' ') Self(h)->owner_.HandleRune(static_cast<char32_t>(cp));
    });
    glfwSetFramebufferSizeCallback(handle_, [](GLFWwindow*, int, int) { RequestRedraw(); });
    // Moved to a monitor of another scale: GLFW keeps the canvas size in units; the
    // minimum size, kept in pixels by GLFW, follows here.
    glfwSetWindowContentScaleCallback(handle_, [](GLFWwindow* h, float, float) {
      Self(h)->MeasureCanvasArea();
      Self(h)->ApplyMinSize();
      RequestRedraw();
    });
    glfwSetWindowRefreshCallback(handle_, [](GLFWwindow* h) { Self(h)->Draw(); });
    MeasureCanvasArea();
    auto min = min_;
    min_ = {};
    SetMinSize(min);
    // A screen smaller than the window (say 1366 by 768 at 125 %) would put its title
    // bar and menu out of reach.
    int w = 0, h = 0;
    glfwGetWindowSize(handle_, &w, &h);
    SetPixelSize(w, h);
    if (icon_) SetIcon(icon_);
    if (center_) Center();
    return {};
  }

  ~GlfwWindow() override {
    if (!handle_) return;
    glfwMakeContextCurrent(handle_);
    renderer_.reset();
    glfwDestroyWindow(handle_);
  }

  void SetTitle(const std::string& title) override {
    title_ = title;
    if (handle_) glfwSetWindowTitle(handle_, title.c_str());
  }
  void Resize(gui::Size size) override {
    fallback_ = size;
    if (!handle_) return;
    float s = Scale();
    SetPixelSize(static_cast<int>(size.width * s), static_cast<int>(size.height * s));
  }
  gui::Size CanvasSize() const override {
    if (!handle_) return fallback_;
    int w = 0, h = 0;
    glfwGetWindowSize(handle_, &w, &h);
    float s = Scale();
    return {w / s, h / s};
  }
  void SetMinSize(gui::Size size) override {
    if (size == min_) return;
    min_ = size;
    ApplyMinSize();
  }
  void ApplyMinSize() {
    if (!handle_) return;
    float s = Scale();
    int w = static_cast<int>(std::ceil(min_.width * s)), h = static_cast<int>(std::ceil(min_.height * s));
    if (area_) {
      w = std::min(w, area_->width);
      h = std::min(h, area_->height);
    }
    glfwSetWindowSizeLimits(handle_, w, h, GLFW_DONT_CARE, GLFW_DONT_CARE);
  }
  gui::Size Room() const override {
    if (!area_) return kUnboundedRoom;
    float s = Scale();
    return {area_->width / s, area_->height / s};
  }
  // The whole window, frame included, in the middle of the work area.
  void Center() override {
    center_ = true;
    if (!area_) return;
    int w = 0, h = 0;
    glfwGetWindowSize(handle_, &w, &h);
    glfwSetWindowPos(handle_, area_->x + (area_->width - w) / 2, area_->y + (area_->height - h) / 2);
  }
  base::Error Show() override {
    if (closed_) return {};
    if (base::Error err = Create()) return err;
    glfwShowWindow(handle_);
    return {};
  }
  // GLFW forbids destroying a window inside its own callbacks: hide it now, destroy it
  // when the application releases it.
  void Close() override {
    closed_ = true;
    if (handle_) glfwHideWindow(handle_);
  }
  void SetIcon(const ResourcePtr& icon) override {
    icon_ = icon;
    if (!handle_ || !icon) return;
    auto bitmap = DecodeImage(icon, 256, 256);
    if (!bitmap || bitmap->width <= 0) return;
    GLFWimage image{bitmap->width, bitmap->height, const_cast<unsigned char*>(bitmap->rgba.data())};
    glfwSetWindowIcon(handle_, 1, &image);
  }
  float Scale() const override {
    if (!handle_) return 1;
    float x = 1, y = 1;
    glfwGetWindowContentScale(handle_, &x, &y);
    return x > 0 ? x : 1;
  }

  bool Open() const { return handle_ != nullptr; }

  // Every press reaches the window, named or not: any key between Alt's press and its
  // release means Alt was not pressed alone.
  void Key(int key, int scancode, int action, int mods) {
    bool alt = key == GLFW_KEY_LEFT_ALT || key == GLFW_KEY_RIGHT_ALT;
    if (action == GLFW_RELEASE) {
      if (alt) owner_.HandleKeyUp("Alt");
      return;
    }
    std::string name = KeyName(key);
    // Alt with Ctrl, Shift or the system key held is a shortcut of its own (AltGr too).
    if (alt && (mods & (GLFW_MOD_CONTROL | GLFW_MOD_SHIFT | GLFW_MOD_SUPER)) == 0) name = "Alt";
    if (key == GLFW_KEY_F10) name = "F10";
    if (name.empty() && !alt) name = LetterName(key, scancode);
    owner_.HandleKey({name, (mods & GLFW_MOD_SHIFT) != 0, action == GLFW_REPEAT, (mods & GLFW_MOD_ALT) != 0});
  }

  void Draw() {
    if (closed_ || !handle_ || !renderer_ || !renderer_->ok() || !owner_.Shown()) return;
    glfwMakeContextCurrent(handle_);
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(handle_, &fw, &fh);
    auto list = owner_.Render();
    renderer_->Draw(list, CanvasSize(), Scale(), fw, fh);
    auto path = WindowInternals::TakeScreenshotPath(owner_);
    base::Error shot;
    if (!path.empty()) shot = SaveFramebufferPng(path, fw, fh);
    glfwSwapBuffers(handle_);
    if (!path.empty()) WindowInternals::ScreenshotDone(owner_, shot);
    WindowInternals::FrameDrawn(owner_);
  }

 private:
  static GlfwWindow* Self(GLFWwindow* h) { return static_cast<GlfwWindow*>(glfwGetWindowUserPointer(h)); }

  // Screen pixels.
  struct Area {
    int x = 0, y = 0, width = 0, height = 0;
  };
  // Where the canvas may lie (area_): the primary monitor's work area (the screen less the
  // taskbar) less the window's frame, which is the title bar and borders on Windows and
  // nothing on X11 without a window manager. None before the window or without a monitor.
  // Measured when the window is made and when its scale changes (the frame scales too),
  // not on every layout: each measure is a round trip to the display.
  void MeasureCanvasArea() {
    area_.reset();
    GLFWmonitor* monitor = handle_ ? glfwGetPrimaryMonitor() : nullptr;
    if (!monitor) return;
    Area work;
    glfwGetMonitorWorkarea(monitor, &work.x, &work.y, &work.width, &work.height);
    int left = 0, top = 0, right = 0, bottom = 0;
    glfwGetWindowFrameSize(handle_, &left, &top, &right, &bottom);
    area_ = Area{work.x + left, work.y + top, std::max(1, work.width - left - right),
                 std::max(1, work.height - top - bottom)};
  }
  // Never larger than the area the canvas may take.
  void SetPixelSize(int w, int h) {
    if (area_) {
      w = std::min(w, area_->width);
      h = std::min(h, area_->height);
    }
    int nowWidth = 0, nowHeight = 0;
    glfwGetWindowSize(handle_, &nowWidth, &nowHeight);
    if (w != nowWidth || h != nowHeight) glfwSetWindowSize(handle_, w, h);
  }
  Position Cursor() const {
    double x = 0, y = 0;
    glfwGetCursorPos(handle_, &x, &y);
    // Cursor positions are in screen coordinates, which equal pixels on X11.
    float s = Scale();
    return {static_cast<float>(x) / s, static_cast<float>(y) / s};
  }

  Window& owner_;
  std::string title_;
  ResourcePtr icon_;
  bool center_ = false;
  bool closed_ = false;
  GLFWwindow* handle_ = nullptr;
  std::unique_ptr<NvgRenderer> renderer_;
  gui::Size fallback_;
  gui::Size min_;
  std::optional<Position> pointer_;
  std::optional<Area> area_;
};

class GlfwPlatform : public Platform {
 public:
  GlfwPlatform() {
    // A failed start is reported once, by the caller, with GLFW's reason.
    TakeError("");
    glfwSetErrorCallback([](int code, const char* text) { KeepError(code, text); });
    ok_ = glfwInit() == GLFW_TRUE;
    glfwSetErrorCallback([](int code, const char* text) {
      KeepError(code, text);
      base::Logf("gui: GLFW error {}: {}", code, text ? text : "");
    });
    start_ = std::chrono::steady_clock::now();
  }
  ~GlfwPlatform() override {
    if (ok_) glfwTerminate();
  }

  std::unique_ptr<PlatformWindow> NewWindow(Window& window, const std::string& title) override {
    if (!ok_) return nullptr;
    return std::make_unique<GlfwWindow>(window, title);
  }

  void RunLoop(App& app) override {
    if (!ok_) {
      app.DrainGuiQueue();
      return;
    }
    const double frame = 1.0 / 60;
    double lastFrame = 0;
    while (!app.Quitting()) {
      app.ReleaseClosedWindows();
      app.DrainGuiQueue();
      auto windows = app.Windows();
      if (windows.empty() || app.Quitting()) break;
      bool animating = app.TickAnimations();
      if (app.TakeRedraw()) {
        for (auto& w : windows) {
          if (auto* p = dynamic_cast<GlfwWindow*>(WindowInternals::Platform(*w))) p->Draw();
        }
        lastFrame = Now();
      }
      if (animating) {
        // Keep to about 60 frames per second even where swaps do not wait for vsync.
        double wait = frame - (Now() - lastFrame);
        if (wait > 0) {
          glfwWaitEventsTimeout(wait);
        } else {
          glfwPollEvents();
        }
      } else {
        glfwWaitEvents();
      }
    }
  }

  void Wake() override {
    if (ok_) glfwPostEmptyEvent();
  }

  double Now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  bool Ok() const { return ok_; }

  Variant DesktopVariant() const override { return SystemVariant(); }

 private:
  bool ok_ = false;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

base::Result<std::unique_ptr<Platform>> NewGlfwPlatform() {
  auto platform = std::make_unique<GlfwPlatform>();
  if (!platform->Ok())
    return base::Fail(base::Error::New("cannot open a window: " + TakeError("GLFW could not start")));
  return platform;
}

}  // namespace gui
