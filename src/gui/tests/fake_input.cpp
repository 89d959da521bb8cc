/*
 * Drives a real X server with synthetic mouse and keyboard input for GUI tests. The constructor
 * opens the default display and looks up the XTest calls by name. Ok reports whether all of them
 * were found; the input methods call them without checking, so Ok must hold first. Locate stores
 * the titled window and its screen position in the shared State. MoveTo offsets from that
 * position, and Key, SendKey and FocusBack aim at that window, so Locate comes before them. Each
 * input ends with Sync, so the server has handled it before the test checks anything.
 */
#include "gui/tests/fake_input.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <sstream>
#include <vector>

namespace gui {

// The XTest calls are opened at run time: the library is installed, its headers are not.
struct FakeInput::State {
  using MotionFn = int (*)(Display*, int, int, int, unsigned long);
  using ButtonFn = int (*)(Display*, unsigned, int, unsigned long);
  using KeyFn = int (*)(Display*, unsigned, int, unsigned long);

  Display* display = nullptr;
  void* lib = nullptr;
  MotionFn motion = nullptr;
  ButtonFn button = nullptr;
  KeyFn key = nullptr;
  ::Window window = 0;
  // The other program's window, made on first use.
  ::Window other = 0;
  // Top-left corner of the located window in root coordinates; both stay 0 until Locate succeeds,
  // so MoveTo is then relative to the screen.
  int x = 0;
  int y = 0;

  // Waits until the server has handled every request sent so far; passing False keeps queued
  // events instead of discarding them.
  void Sync() { XSync(display, False); }
};

FakeInput::FakeInput() : state_(std::make_unique<State>()) {
  auto& s = *state_;
  s.display = XOpenDisplay(nullptr);
  s.lib = dlopen("libXtst.so.6", RTLD_NOW);
  // Without the library the three pointers stay null and Ok is false, but the display stays open
  // until the destructor closes it.
  if (!s.lib) return;
  s.motion = reinterpret_cast<State::MotionFn>(dlsym(s.lib, "XTestFakeMotionEvent"));
  s.button = reinterpret_cast<State::ButtonFn>(dlsym(s.lib, "XTestFakeButtonEvent"));
  s.key = reinterpret_cast<State::KeyFn>(dlsym(s.lib, "XTestFakeKeyEvent"));
}

FakeInput::~FakeInput() {
  // The helper window is destroyed while the connection it belongs to is still open.
  if (state_->display && state_->other) XDestroyWindow(state_->display, state_->other);
  if (state_->display) XCloseDisplay(state_->display);
  if (state_->lib) dlclose(state_->lib);
}

bool FakeInput::Ok() const { return state_->display && state_->motion && state_->button && state_->key; }

bool FakeInput::Locate(const std::string& title) {
  auto& s = *state_;
  ::Window root = DefaultRootWindow(s.display);
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  // Only direct children of the root are compared, and the loop stops at the first name that
  // matches.
  if (!XQueryTree(s.display, root, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(s.display, children[i], &name) && name) {
      if (title == name) {
        ::Window child = 0;
        // Translating the window's origin (0, 0) gives its screen position: a window at 100,50 and
        // MoveTo({10, 20}) put the pointer at 110,70.
        found = XTranslateCoordinates(s.display, children[i], root, 0, 0, &s.x, &s.y, &child);
        s.window = children[i];
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

void FakeInput::MoveTo(Position position) {
  auto& s = *state_;
  s.motion(s.display, DefaultScreen(s.display), s.x + static_cast<int>(position.x), s.y + static_cast<int>(position.y),
           0);
  s.Sync();
}

void FakeInput::Button(bool press) {
  auto& s = *state_;
  s.button(s.display, 1, press ? True : False, 0);
  s.Sync();
}

void FakeInput::Key(const std::string& key, bool press) {
  auto& s = *state_;
  // Focus is set again before each key, so the event reaches the located window even after another
  // window took the keyboard.
  XSetInputFocus(s.display, s.window, RevertToParent, CurrentTime);
  s.key(s.display, XKeysymToKeycode(s.display, XStringToKeysym(key.c_str())), press ? True : False, 0);
  s.Sync();
}

void FakeInput::Chord(const std::string& chord) {
  std::vector<std::string> held;
  std::stringstream keys(chord);
  for (std::string key; std::getline(keys, key, '+');) {
    Key(key, true);
    held.push_back(key);
  }
  for (auto it = held.rbegin(); it != held.rend(); ++it) Key(*it, false);
}

void FakeInput::SendKey(const std::string& key, bool press, unsigned long time) {
  auto& s = *state_;
  XEvent event{};
  XKeyEvent& k = event.xkey;
  k.type = press ? KeyPress : KeyRelease;
  k.display = s.display;
  k.window = s.window;
  k.root = DefaultRootWindow(s.display);
  k.time = time;
  k.x = k.y = k.x_root = k.y_root = 1;
  k.same_screen = True;
  k.keycode = XKeysymToKeycode(s.display, XStringToKeysym(key.c_str()));
  // This goes through XSendEvent rather than XTest, so a key that is already held down can be
  // pressed again.
  XSendEvent(s.display, s.window, True, press ? KeyPressMask : KeyReleaseMask, &event);
  s.Sync();
}

void FakeInput::FocusElsewhere(const std::vector<std::string>& letGo) {
  auto& s = *state_;
  if (!s.other) {
    const int screen = DefaultScreen(s.display);
    s.other = XCreateSimpleWindow(s.display, DefaultRootWindow(s.display), DisplayWidth(s.display, screen) - 60,
                                  DisplayHeight(s.display, screen) - 40, 50, 30, 0, 0, 0);
    XStoreName(s.display, s.other, "another program");
    XSelectInput(s.display, s.other, StructureNotifyMask);
    XMapWindow(s.display, s.other);
    // Only a window that is shown can take the keyboard.
    XEvent event{};
    // Events for this window are read and thrown away until the MapNotify arrives.
    do {
      XWindowEvent(s.display, s.other, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
  }
  XSetInputFocus(s.display, s.other, RevertToParent, CurrentTime);
  // The releases are sent after the focus has moved, so they arrive at the other window.
  for (const auto& key : letGo) s.key(s.display, XKeysymToKeycode(s.display, XStringToKeysym(key.c_str())), False, 0);
  s.Sync();
}

void FakeInput::FocusBack() {
  auto& s = *state_;
  XSetInputFocus(s.display, s.window, RevertToParent, CurrentTime);
  s.Sync();
}

}  // namespace gui
