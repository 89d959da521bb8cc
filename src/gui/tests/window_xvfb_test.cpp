// Real windows on an X server with Mesa's software OpenGL: mouse and keyboard input
// injected through the XTest extension, and teardown of GL resources. Each case runs
// again in a process of its own inside a fresh xvfb-run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "gui/app.h"
#include "gui/button.h"
#include "gui/container.h"
#include "gui/menu.h"
#include "gui/poster.h"
#include "gui/tests/fake_input.h"
#include "gui/window.h"

namespace gui {
namespace {

constexpr const char* kInsideVariable = "TARLUME_GUI_XVFB_CASE";

// True inside the X server; outside, runs the current case there and checks its outcome.
bool InsideXvfb() {
  if (std::getenv(kInsideVariable)) return true;
  auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto self = std::filesystem::read_symlink("/proc/self/exe");
  std::string command = std::string(kInsideVariable) + "=1 xvfb-run -a -s \"-screen 0 1280x800x24\" '" + self.string() +
                        "' --gtest_filter=" + info->test_suite_name() + "." + info->name();
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return false;
}

// Runs steps on the GUI thread, one per turn of the event loop, from the first frame on;
// a step answering false is asked again on the next turn. Closes the window at the end.
class Script {
 public:
  using Step = std::function<bool()>;
  Script(App& app, std::shared_ptr<gui::Window> window, std::vector<Step> steps)
      : poster_(app.Poster()), window_(std::move(window)), steps_(std::move(steps)) {
    window_->SetOnFrame([this] {
      if (started_) return;
      started_ = true;
      poster_.Post([this] { Turn(); });
    });
  }
  bool Finished() const { return next_ == steps_.size(); }

 private:
  void Turn() {
    // A step that never comes true ends the run instead of spinning for ever.
    if (++turns_ > kMaxTurns) {
      window_->Close();
      return;
    }
    if (steps_[next_]()) ++next_;
    if (Finished()) {
      window_->Close();
      return;
    }
    poster_.Post([this] { Turn(); });
  }

  static constexpr int kMaxTurns = 100000;
  Poster poster_;
  std::shared_ptr<gui::Window> window_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  int turns_ = 0;
  bool started_ = false;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class WindowXvfbTest : public ::testing::Test {
 protected:
  // A window with the buttons "Keep writing", "Stop writing" and a last one whose tap
  // shows that every input event sent before it has been handled.
  void Open(const std::string& title) {
    auto made = NewApp("test.xvfb");
    ASSERT_TRUE(made) << made.error().message();
    app = std::move(*made);
    window = app->NewWindow(title);
    keep = NewButton("Keep writing", [this] { ++keepTaps; });
    stop = NewButton("Stop writing", [this] { ++stopTaps; });
    sentinel = NewButton("Done", [this] { ++sentinelTaps; });
    window->SetContent(NewVBox({keep, stop, sentinel}));
    window->Resize({300, 200});
    window->Show();
  }
  Position Centre(const CanvasObjectPtr& o) {
    auto at = window->AbsolutePositionOf(o.get());
    auto size = o->GetSize();
    return {at.x + size.width / 2, at.y + size.height / 2};
  }
  Script::Step Click(const CanvasObjectPtr& o) {
    return [this, o] {
      input.MoveTo(Centre(o));
      input.Button(true);
      input.Button(false);
      return true;
    };
  }
  // Clicks the last button and waits until its tap arrives.
  std::vector<Script::Step> Flush() {
    int expected = ++sentinelClicks;
    return {Click(sentinel), [this, expected] { return sentinelTaps == expected; }};
  }

  FakeInput input;
  std::unique_ptr<App> app;
  std::shared_ptr<gui::Window> window;
  std::shared_ptr<Button> keep, stop, sentinel;
  int keepTaps = 0, stopTaps = 0, sentinelTaps = 0, sentinelClicks = 0;
};

std::vector<Script::Step> Join(std::initializer_list<std::vector<Script::Step>> parts) {
  std::vector<Script::Step> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(WindowXvfbTest, PressThatSlidesOffToAnotherButtonTapsNothing) {
  if (!InsideXvfb()) return;
  Open("slide off");
  ASSERT_TRUE(input.Ok());
  Script script(*app, window,
                Join({{[this] { return input.Locate("slide off"); }},
                      {Click(keep)},
                      Flush(),
                      {[this] {
                        input.MoveTo(Centre(keep));
                        input.Button(true);
                        input.MoveTo(Centre(stop));
                        input.Button(false);
                        return true;
                      }},
                      Flush()}));
  app->Run();
  ASSERT_TRUE(script.Finished());
  EXPECT_EQ(keepTaps, 1);
  EXPECT_EQ(stopTaps, 0);
}

TEST_F(WindowXvfbTest, HeldSpaceTapsAFocusedButtonOnce) {
  if (!InsideXvfb()) return;
  Open("held key");
  ASSERT_TRUE(input.Ok());
  Script script(*app, window,
                Join({{[this] { return input.Locate("held key"); },
                       [this] {
                         window->Focus(keep);
                         // Pressed again without a release: what the keyboard's repeat sends.
                         for (unsigned long t = 1; t <= 4; ++t) input.SendKey("space", true, 1000 * t);
                         input.SendKey("space", false, 5000);
                         return true;
                       }},
                      Flush()}));
  app->Run();
  ASSERT_TRUE(script.Finished());
  EXPECT_EQ(keepTaps, 1);
}

// Real key events through GLFW: F10, a lone Alt and Alt with a title's letter reach the
// menu bar; Alt with another key or a click in between does not.
TEST_F(WindowXvfbTest, MenuBarAnswersF10AndALoneAlt) {
  if (!InsideXvfb()) return;
  Open("menu keys");
  int checks = 0, staging = 0;
  window->SetMainMenu(NewMainMenu({NewMenu("USB", {NewMenuItem("Check selected USB access", [&] { ++checks; })}),
                                   NewMenu("Release", {NewMenuItem("Staging", [&] { ++staging; })})}));
  ASSERT_TRUE(input.Ok());
  // Types each chord ("Alt_L+u") in turn.
  auto keys = [this](std::vector<std::string> chords) -> Script::Step {
    return [this, chords] {
      for (const auto& chord : chords) input.Chord(chord);
      return true;
    };
  };
  auto until = [](std::function<bool()> done) -> Script::Step { return done; };
  auto barActive = [this](bool active) -> Script::Step {
    return [this, active] { return window->MenuBarActive() == active; };
  };
  auto backOnKeep = until([this] { return !window->MenuBarActive() && window->Focused() == keep; });
  Script script(*app, window,
                std::vector<Script::Step>{
                    [this] { return input.Locate("menu keys"); },
                    [this] {
                      window->Focus(keep);
                      return true;
                    },
                    keys({"F10"}), barActive(true), keys({"Down", "Return"}), until([&] { return checks == 1; }),
                    backOnKeep, keys({"Alt_L"}), barActive(true), keys({"Right", "Return"}),
                    // The same key again at once would come as the keyboard's repeat.
                    until([this] { return window->Overlays().size() == 1; }), keys({"Return"}),
                    until([&] { return staging == 1; }), backOnKeep, keys({"Alt_L+u"}),
                    until([this] { return window->Overlays().size() == 1; }), keys({"Escape"}),
                    until([this] { return window->Overlays().empty() && window->MenuBarActive(); }), keys({"Escape"}),
                    backOnKeep,
                    // Not alone: a letter, then a click, between Alt's press and release. F10 then
                    // marks the bar, which it would have left had Alt marked it.
                    keys({"Alt_L+x", "F10"}), barActive(true), keys({"F10"}), barActive(false),
                    [this] {
                      input.Key("Alt_L", true);
                      input.MoveTo(Centre(stop));
                      input.Button(true);
                      input.Button(false);
                      input.Key("Alt_L", false);
                      return true;
                    },
                    until([this] { return stopTaps == 1; }), keys({"F10"}), barActive(true)});
  app->Run();
  ASSERT_TRUE(script.Finished());
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(staging, 1);
  EXPECT_EQ(keepTaps, 0);
}

// Alt+Tab to another program and back, with real focus changes: the window loses the
// keyboard and GLFW lets go of the keys still held. Alt let go that way is no lone Alt, and
// a marked bar or an open menu (opened from the keys or with the mouse) lets go at once, so
// that the window shows neither while the other one has the keyboard, and Return back in
// the window presses the button that had focus.
TEST_F(WindowXvfbTest, AnotherWindowTakingTheKeyboardLetsTheMenuBarGo) {
  if (!InsideXvfb()) return;
  Open("focus loss");
  int checks = 0;
  window->SetMainMenu(NewMainMenu({NewMenu("USB", {NewMenuItem("Check selected USB access", [&] { ++checks; })})}));
  ASSERT_TRUE(input.Ok());
  struct Case {
    const char* name;
    // The "USB" title clicked, then these typed in the window before it loses the
    // keyboard; Alt, when held, is let go in the other window.
    bool clickTitle;
    std::vector<std::string> keys;
    bool altHeld;
    // What that shows: the bar marked, its menu open.
    bool barActive;
    size_t menus;
  };
  const Case cases[] = {
      {"Alt held", false, {}, true, false, 0},
      {"F10", false, {"F10"}, false, true, 0},
      {"F10 Down", false, {"F10", "Down"}, false, true, 1},
      {"title clicked", true, {}, false, true, 1},
  };
  // What the window showed while the other one had the keyboard, and what Return did back
  // in the window ("button", "menu" opened or "item" run), per case.
  std::vector<std::string> away, outcomes, expectedAway, expected;
  auto state = [this] {
    auto focused = window->Focused();
    std::string on = focused == keep ? "keep" : (focused ? "another" : "nothing");
    return std::string(window->MenuBarActive() ? "bar marked, " : "bar unmarked, ") +
           std::to_string(window->Overlays().size()) + " menus, focus on " + on;
  };
  std::vector<Script::Step> steps{[this] { return input.Locate("focus loss"); }};
  int taps = 0;
  for (const auto& c : cases) {
    steps.push_back([this, &c] {
      window->Focus(keep);
      if (c.clickTitle) {
        input.MoveTo(Centre(window->MenuBarTitles().at(0)));
        input.Button(true);
        input.Button(false);
      }
      for (const auto& k : c.keys) input.Chord(k);
      if (c.altHeld) input.Key("Alt_L", true);
      return true;
    });
    steps.push_back(
        [this, &c] { return window->MenuBarActive() == c.barActive && window->Overlays().size() == c.menus; });
    // The pointer's move onto "Stop writing", which no menu covers, is handled after the
    // focus loss: once its hover shows, the window is looked at.
    steps.push_back([this, &c] {
      input.FocusElsewhere(c.altHeld ? std::vector<std::string>{"Alt_L"} : std::vector<std::string>{});
      input.MoveTo(Centre(stop));
      return true;
    });
    steps.push_back([this, &c, &away, state] {
      if (!stop->Hovered()) return false;
      away.push_back(std::string(c.name) + ": " + state());
      input.MoveTo(Centre(sentinel));
      return true;
    });
    steps.push_back([this] {
      if (stop->Hovered()) return false;
      input.FocusBack();
      input.Chord("Return");
      return true;
    });
    ++taps;
    steps.push_back([this, &c, &checks, &outcomes, taps] {
      std::string name = std::string(c.name) + ": ";
      if (keepTaps == taps) {
        outcomes.push_back(name + "button");
      } else if (checks > 0) {
        outcomes.push_back(name + "item");
      } else if (c.menus == 0 && !window->Overlays().empty()) {
        outcomes.push_back(name + "menu");
      } else {
        return false;
      }
      return true;
    });
    expectedAway.push_back(std::string(c.name) + ": bar unmarked, 0 menus, focus on keep");
    expected.push_back(std::string(c.name) + ": button");
  }
  Script script(*app, window, steps);
  app->Run();
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(away, expectedAway);
  EXPECT_EQ(outcomes, expected);
  EXPECT_EQ(checks, 0);
}

// A press cut short by another window taking the keyboard: GLFW lets go of the held button
// at the focus loss, where the pointer is, and the real release comes later. Neither taps
// the button; a click once the window is back does.
TEST_F(WindowXvfbTest, PressCutShortByAnotherWindowTapsNothing) {
  if (!InsideXvfb()) return;
  Open("cut short");
  ASSERT_TRUE(input.Ok());
  int tapsAway = -1;
  Script script(*app, window,
                Join({{[this] { return input.Locate("cut short"); },
                       [this] {
                         input.MoveTo(Centre(stop));
                         input.Button(true);
                         input.FocusElsewhere();
                         input.Button(false);
                         return true;
                       }},
                      // The other window still has the keyboard: a click goes by the pointer.
                      Flush(),
                      {[&] {
                         tapsAway = stopTaps;
                         input.FocusBack();
                         return true;
                       },
                       Click(stop)},
                      Flush()}));
  app->Run();
  ASSERT_TRUE(script.Finished());
  EXPECT_EQ(tapsAway, 0);
  EXPECT_EQ(stopTaps, 1);
  EXPECT_EQ(keepTaps, 0);
}

// A window closed in the loop and held past the application: its GL context and NanoVG
// go while GLFW still runs, so GLFW reports nothing.
TEST_F(WindowXvfbTest, ClosedWindowHeldPastTheAppReleasesItsGlWhileGlfwLives) {
  if (!InsideXvfb()) return;
  auto log = std::filesystem::temp_directory_path() / ("tarlume-gui-teardown-" + std::to_string(::getpid()));
  std::FILE* out = std::fopen(log.c_str(), "w");
  ASSERT_NE(out, nullptr);
  base::SetLogOutput(out);
  Open("teardown");
  bool drawn = false;
  window->SetOnFrame([&] {
    drawn = true;
    window->Close();
  });
  app->Run();
  app.reset();
  window.reset();
  base::SetLogOutput(nullptr);
  std::fclose(out);
  auto text = ReadFile(log);
  std::filesystem::remove(log);
  EXPECT_TRUE(drawn);
  EXPECT_EQ(text.find("GLFW error"), std::string::npos) << text;
}

// OpenGL older than 2.1, as Windows' basic display driver offers it: no window opens, and
// the failure is one the program can tell apart from others, to say what to do about it.
TEST_F(WindowXvfbTest, OpenGLOlderThan21IsToldApart) {
  if (!InsideXvfb()) return;
  ::setenv("MESA_GL_VERSION_OVERRIDE", "1.1", 1);
  Open("old OpenGL");
  EXPECT_TRUE(window->Closed());
  EXPECT_TRUE(base::HasKind(app->Failure(), kNoOpenGL21)) << app->Failure().message();
}

}  // namespace
}  // namespace gui
