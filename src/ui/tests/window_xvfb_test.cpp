// The real program in a real window under Xvfb, driven by real pointer events: the
// practice run from choosing the drive to "Ready", with pictures along the way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "base/crypto.h"
#include "device/tests/machine.h"
#include "gui/tests/fake_input.h"
#include "imaging/engine.h"
#include "imaging/tests/signed_image.h"
#include "release/codec.h"
#include "release/tests/https_server.h"
#include "ui/brand_data.h"
#include "ui/practice.h"
#include "ui/tests/picture.h"
#include "ui/tour/practice_flow.h"
#include "ui/tour/window_driver.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace ui::tour;

// A test's own temporary and cache folders for the program, removed on every way out, a
// failed assertion included.
struct testFolders {
  explicit testFolders(const std::string& name)
      : root(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))), tmp(root / "tmp"),
        cache(root / "cache") {
    fs::create_directories(tmp);
    fs::create_directories(cache);
  }
  ~testFolders() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::map<std::string, std::string> env() const {
    return {{"TMPDIR", tmp.string()}, {"XDG_CACHE_HOME", cache.string()}};
  }
  fs::path root, tmp, cache;
};

// The program in practice mode with folders of the test's own, and its window; ready()
// once the window is up and the first scan has made the simulated drive, whose file is
// there from the start.
struct practiceProgram {
  explicit practiceProgram(const std::string& name)
      : folders(name), creator(TARLUME_PROGRAM, {"-dry-run"}, folders.env()),
        window(findWindowOf(creator, "Tarlume USB Creator")) {}
  ::testing::AssertionResult ready() const {
    if (window.empty()) return ::testing::AssertionFailure() << "the program showed no window";
    if (!eventually([&] { return matching(folders.tmp, kSimulatedDrivePrefix).size() == 1; })) {
      return ::testing::AssertionFailure() << "no simulated drive in " << folders.tmp;
    }
    return ::testing::AssertionSuccess();
  }
  testFolders folders;
  program creator;
  std::string window;
};

// A failed wait leaves a picture of the window behind, to see where the flow stood.
bool orPicture(bool ok, const std::string& window, const std::string& path) {
  if (!ok) savePicture(window, path);
  return ok;
}

using ui::testing::LoadPicture;
using ui::testing::Picture;

// The window's picture once it has stayed the same for longer than the first scan's
// message stays up (4 s); empty when no picture could be taken.
Picture settledPicture(const std::string& window, const std::string& path) {
  Picture before;
  for (int attempt = 0, same = 0; attempt < 90 && same < 5; ++attempt) {
    std::this_thread::sleep_for(1s);
    if (!savePicture(window, path)) return {};
    Picture now = LoadPicture(path);
    same = now.rgba == before.rgba ? same + 1 : 0;
    before = now;
  }
  return before;
}

// Waits until the window's picture, saved at path, has the size of `like` and shows what
// `shows` looks for; the bound is short, as the window answers at once.
bool eventuallyShows(const std::string& window, const std::string& path, const Picture& like,
                     const std::function<bool(const Picture&)>& shows) {
  return eventually(
      [&] {
        Picture p = savePicture(window, path) ? LoadPicture(path) : Picture{};
        return p.width == like.width && p.height == like.height && shows(p);
      },
      100);
}

// The middle of the pixels where two pictures of one size differ: where a control whose
// look changed between them lies.
gui::Position middleOfChange(const Picture& a, const Picture& b) {
  int left = a.width, top = a.height, right = -1, bottom = -1;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.rgb(x, y) == b.rgb(x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return {(left + right) / 2.0f, (top + bottom) / 2.0f};
}

// The pointer off the window, so that nothing in it shows hover.
void pointerAway() { ASSERT_EQ(std::system("xdotool mousemove 0 0"), 0); }

TEST(PracticeWindow, ChooseEraseAndFollowThePracticeRunToReady) {
  ownXvfb display;
  ASSERT_TRUE(display.ok());
  auto at = practiceFlowPositions();
  ASSERT_TRUE(at) << at.error().message();
  std::string shots = std::string(TARLUME_SCREENSHOTS) + "/practice-";
  practiceProgram practice("tarlume-window-e2e");
  ASSERT_TRUE(practice.ready());
  auto& [folders, creator, window] = practice;
  const fs::path &tmp = folders.tmp, &cache = folders.cache;
  fs::path drive = matching(tmp, kSimulatedDrivePrefix)[0];
  std::this_thread::sleep_for(1500ms);  // lets the indicator's minimum time pass before the first click
  EXPECT_TRUE(savePicture(window, shots + "1-window.png"));
  std::size_t accentBefore = countColor(window, kBrandAccent, 252);

  ASSERT_TRUE(orPicture(chooseAndErase(window, *at, shots,
                                       [&] {
                                         return !matching(tmp, kPracticeImagePrefix).empty() ||
                                                fs::file_size(drive) > 0;
                                       }),
                        window, shots + "failed.png"));
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(savePicture(window, shots + "4-running.png"));

  // The run ends once its image file is gone: the engine has verified and returned.
  ASSERT_TRUE(
      orPicture(eventually([&] { return matching(tmp, kPracticeImagePrefix).empty() && holdsPracticeImage(drive); }),
                window, shots + "failed.png"));
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(savePicture(window, shots + "5-ready.png"));
  EXPECT_TRUE(holdsPracticeImage(drive));
  EXPECT_TRUE(matching(tmp, kPracticeImagePrefix).empty());
  // The completion card (accent outline and check mark) is on screen.
  EXPECT_GT(countColor(window, kBrandAccent, 252), accentBefore + 100);

  requestClose(window);
  EXPECT_EQ(creator.Wait(), 0);
  std::string log = fileText(cache / "tarlume-usb-creator" / "support.log");
  EXPECT_EQ(log.find("operation:"), std::string::npos) << log;
  EXPECT_TRUE(matching(tmp, "tarlume-").empty());
}

// Without a simulated drive the window shows only the error; closing it ends the
// program with status 0.
TEST(PracticeWindow, ASimulatedDriveThatCannotBeMadeLeavesOnlyTheError) {
  ownXvfb display;
  ASSERT_TRUE(display.ok());
  fs::path root = fs::temp_directory_path() / ("tarlume-window-nodrive-" + std::to_string(::getpid()));
  fs::create_directories(root);
  program creator(TARLUME_PROGRAM, {"-dry-run"},
                  {{"TMPDIR", (root / "missing").string()}, {"XDG_CACHE_HOME", root.string()}});
  std::string window = findWindowOf(creator, "Tarlume USB Creator");
  ASSERT_FALSE(window.empty());
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(savePicture(window, std::string(TARLUME_SCREENSHOTS) + "/practice-no-drive.png"));
  // No rail (it would fill a quarter of the window with navy), no content.
  EXPECT_LT(countColor(window, kBrandNavy, 0), 1000u);
  requestClose(window);
  EXPECT_EQ(creator.Wait(), 0);
  fs::remove_all(root);
}

// Ctrl-C or SIGTERM ends the practice window like a close, also in the middle of a run:
// the run stops, and neither the simulated drive nor the practice image stays behind.
TEST(PracticeWindow, AnInterruptionClosesTheWindowAndLeavesNoFile) {
  ownXvfb display;
  ASSERT_TRUE(display.ok());
  auto at = practiceFlowPositions();
  ASSERT_TRUE(at) << at.error().message();
  struct Case {
    int signal;
    bool running;
  } cases[] = {{SIGTERM, false}, {SIGINT, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.running ? "during a run" : "idle");
    practiceProgram practice("tarlume-window-interrupt");
    ASSERT_TRUE(practice.ready());
    auto& [folders, creator, window] = practice;
    const fs::path &tmp = folders.tmp, &cache = folders.cache;
    if (c.running) {
      std::this_thread::sleep_for(1500ms);
      std::string shots = std::string(TARLUME_SCREENSHOTS) + "/interrupt-";
      ASSERT_TRUE(chooseAndErase(window, *at, shots, [&] { return !matching(tmp, kPracticeImagePrefix).empty(); }));
    }
    creator.Signal(c.signal);
    ASSERT_TRUE(eventually([&] { return !creator.Running(); }));
    EXPECT_EQ(creator.Wait(), 0);
    EXPECT_TRUE(matching(tmp, "tarlume-").empty());
    std::string log = fileText(cache / "tarlume-usb-creator" / "support.log");
    EXPECT_NE(log.find("window: interrupted; closing"), std::string::npos) << log;
  }
}

// A display without OpenGL: no window can open, so the program must not wait for one to
// be closed. It says why, ends with status 1 and leaves no simulated drive.
TEST(PracticeWindow, ADisplayWithoutOpenGLEndsWithTheReason) {
  ownXvfb display({"-extension", "GLX"});
  ASSERT_TRUE(display.ok());
  testFolders folders("tarlume-window-nogl");
  const fs::path &tmp = folders.tmp, &cache = folders.cache;
  program creator(TARLUME_PROGRAM, {"-dry-run"}, folders.env());
  ASSERT_TRUE(eventually([&] { return !creator.Running(); }));
  EXPECT_EQ(creator.Wait(), 1);
  std::string log = fileText(cache / "tarlume-usb-creator" / "support.log");
  EXPECT_NE(log.find("window: cannot open a window with OpenGL 2.1: "), std::string::npos) << log;
  EXPECT_TRUE(matching(tmp, "tarlume-").empty());
}

// A real run: the window starts the worker process on a simulated Windows machine, fetches
// the signed release from a loopback HTTPS service, downloads the image and has the
// worker write the stick.
TEST(RealWindow, WritesTheStickThroughTheWorkerToReady) {
  ownXvfb display;
  ASSERT_TRUE(display.ok());
  auto at = practiceFlowPositions();
  ASSERT_TRUE(at) << at.error().message();
  fs::path root = fs::temp_directory_path() / ("tarlume-real-e2e-" + std::to_string(::getpid()));
  fs::path tmp = root / "tmp", cache = root / "cache", downloads = root / "downloads";
  for (auto& d : {tmp, cache, downloads}) fs::create_directories(d);
  std::string shots = std::string(TARLUME_SCREENSHOTS) + "/real-";

  device::testing::Machine machine(device::testing::basicMachine());
  testing_https::Server server;
  auto keys = base::Ed25519Generate().value();
  fs::path served = root / "korvale.iso";
  auto image =
      imaging::testing::WriteSignedImage(served, 3 * imaging::kDriveChunkSize + 4096, server.host(), keys.private_key);
  server.Handle("/stable.json", testing_https::Server::Body(release::EncodeEnvelope(image.release)));
  server.Handle("/korvale.iso", testing_https::Server::Body(fileText(served)));

  program creator(TARLUME_TESTHOOKS_PROGRAM, {},
                  {{"TMPDIR", tmp.string()},
                   {"XDG_CACHE_HOME", cache.string()},
                   {"TARLUME_USB_DOWNLOAD_DIR", downloads.string()},
                   {"TARLUME_SIMULATED_WINDOWS", machine.file()},
                   {"TARLUME_TEST_STABLE_URL", server.URL("/stable.json")},
                   {"TARLUME_TEST_IMAGE_HOST", server.host()},
                   {"TARLUME_TEST_RELEASE_PUBLIC_KEY", base::Base64Encode(keys.public_key)},
                   {"TARLUME_TEST_CA_FILE", server.ca_file()},
                   {"NO_PROXY", "*"}});
  std::string window = findWindowOf(creator, "Tarlume USB Creator");
  ASSERT_FALSE(window.empty());
  // The window's own release check reaches the service first.
  ASSERT_TRUE(eventually([&] { return server.Hits("/stable.json") == 1; }));
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(savePicture(window, shots + "1-window.png"));
  std::size_t accentBefore = countColor(window, kBrandAccent, 252);

  // The run fetches the release again once the worker has started.
  ASSERT_TRUE(orPicture(chooseAndErase(window, *at, shots, [&] { return server.Hits("/stable.json") >= 2; }), window,
                        shots + "failed.png"));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(savePicture(window, shots + "4-running.png"));
  // "Ready" shows as the completion card.
  ASSERT_TRUE(orPicture(eventually([&] { return countColor(window, kBrandAccent, 252) > accentBefore + 100; }), window,
                        shots + "failed.png"))
      << fileText(cache / "tarlume-usb-creator" / "support.log");
  EXPECT_TRUE(savePicture(window, shots + "5-ready.png"));
  EXPECT_TRUE(machine.contents("stick1.img", image.bytes.size()) == image.bytes);
  EXPECT_EQ(server.Hits("/korvale.iso"), 1);

  requestClose(window);
  EXPECT_EQ(creator.Wait(), 0);
  std::string log = fileText(cache / "tarlume-usb-creator" / "support.log");
  EXPECT_EQ(log.find("operation:"), std::string::npos) << log;
  // The session's download folder went with the window.
  EXPECT_TRUE(fs::is_empty(downloads) || matching(downloads, "session-").empty());
  fs::remove_all(root);
}

// The menu bar from the real keyboard: with no drive chosen, F10, Down and Return ask for
// one (the dialog "USB access" / "Select a USB drive first.", whose texts the headless
// test reads) and Escape dismisses it, leaving the window as it was.
TEST(PracticeWindow, F10DownReturnAsksForADriveAndEscapeDismissesIt) {
  ownXvfb display;
  ASSERT_TRUE(display.ok());
  std::string shots = std::string(TARLUME_SCREENSHOTS) + "/menu-keys-";
  practiceProgram practice("tarlume-window-keys");
  ASSERT_TRUE(practice.ready());
  auto& [folders, creator, window] = practice;
  pointerAway();
  // The final picture is compared with this one.
  Picture before = settledPicture(window, shots + "1-window.png");
  // The canvas is the content's 620 units plus the menu bar.
  const int bar = before.height - 620;
  ASSERT_GT(bar, 0);

  // Sends the keys and waits until the window's picture shows what `shows` looks for.
  auto press = [&](const std::string& keys, const std::string& name, const std::function<bool(const Picture&)>& shows) {
    std::string command = "xdotool windowfocus --sync " + window + " key --delay 50 " + keys;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return eventually([&] {
      Picture p = savePicture(window, shots + name) ? LoadPicture(shots + name) : Picture{};
      return p.width == before.width && p.height == before.height && shows(p);
    });
  };
  const gui::Position title{2, bar / 2.0f}, menu{8, bar + 8.0f}, rail{10, bar + 300.0f};
  auto changed = [&](const Picture& p, gui::Position at) {
    int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    return p.rgb(x, y) != before.rgb(x, y);
  };
  // The title marked, then its menu open, then the modal answer dimming the window.
  EXPECT_TRUE(press("F10", "2-bar.png", [&](const Picture& p) { return changed(p, title) && !changed(p, menu); }));
  EXPECT_TRUE(press("Down", "3-menu.png", [&](const Picture& p) { return changed(p, menu) && !changed(p, rail); }));
  EXPECT_TRUE(press("Return", "4-answer.png", [&](const Picture& p) { return changed(p, rail); }));
  EXPECT_TRUE(press("Escape", "5-dismissed.png", [&](const Picture& p) { return p.rgba == before.rgba; }));

  requestClose(window);
  EXPECT_EQ(creator.Wait(), 0);
}

// Alt+Tab away and back, with real focus changes: Refresh has focus, then Alt goes down in
// the window and is let go in another program's window (or F10 has marked the bar, or its
// menu is open from the keys or the mouse, when the other window takes the keyboard).
// While the other window has the keyboard the window shows Refresh focused and nothing of
// the menu bar. Back in the window the keys are the controls' again: Tab moves the focus on
// from Refresh with nothing of the menu bar showing, Shift+Tab brings it back, and Return
// presses Refresh. A menu opened with the mouse and closed with Escape leaves the focus on
// Refresh as well.
TEST(PracticeWindow, AltTabAwayAndBackLeavesTheMenuBarAndTheFocusOnRefresh) {
  ownXvfb display;
  ASSERT_TRUE(display.ok());
  std::string shots = std::string(TARLUME_SCREENSHOTS) + "/focus-loss-";
  practiceProgram practice("tarlume-window-focus");
  ASSERT_TRUE(practice.ready());
  auto& [folders, creator, window] = practice;
  pointerAway();
  gui::FakeInput input;
  ASSERT_TRUE(input.Ok());
  ASSERT_TRUE(input.Locate("Tarlume USB Creator"));
  Picture unfocused = settledPicture(window, shots + "1-window.png");
  // Refresh comes first on Tab.
  input.Chord("Tab");
  Picture focused = settledPicture(window, shots + "2-refresh.png");
  ASSERT_GT(focused.width, 0);
  ASSERT_NE(focused.rgba, unfocused.rgba);
  // The focus one Tab on: what the window shows once it has handled every event before.
  input.Chord("Tab");
  Picture next = settledPicture(window, shots + "2-next.png");
  ASSERT_NE(next.rgba, focused.rgba);
  const int bar = focused.height - 620;
  ASSERT_GT(bar, 0);

  auto showing = [&](const std::string& name, const std::function<bool(const Picture&)>& shows) {
    return eventuallyShows(window, shots + name, focused, shows);
  };
  // Each wait below starts from a picture that differs from what it waits for, so it ends
  // only once the window has handled the input before it.
  input.Chord("Shift_L+Tab");
  ASSERT_TRUE(showing("2-refresh-again.png", [&](const Picture& p) { return p.rgba == focused.rgba; }));
  // Refresh focused and the pointer on it (no menu covers it): its hover shows once the
  // window has handled what came before the pointer's move.
  const gui::Position refresh = middleOfChange(unfocused, focused);
  // GLFW reports no move to the point where it last saw the pointer in the window, even
  // once the pointer has left it in between: the pointer comes in a pixel off first.
  auto onRefresh = [&] {
    input.MoveTo({refresh.x + 1, refresh.y});
    input.MoveTo(refresh);
  };
  onRefresh();
  Picture hovering = settledPicture(window, shots + "2-hover.png");
  ASSERT_TRUE(hovering.rgba != focused.rgba);
  pointerAway();
  ASSERT_TRUE(showing("2-left.png", [&](const Picture& p) { return p.rgba == focused.rgba; }));
  const gui::Position title{2, bar / 2.0f}, menu{8, bar + 8.0f};
  auto changed = [&](const Picture& p, gui::Position at) {
    int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    return p.rgb(x, y) != focused.rgb(x, y);
  };
  auto barMarked = [&](const Picture& p) { return changed(p, title) && !changed(p, menu); };
  auto menuOpen = [&](const Picture& p) { return changed(p, menu); };
  // One thing the user does in the window: "click" is a click on the "USB" title, anything
  // else a key; with what it shows there, when that is waited for.
  struct Step {
    std::string input;
    std::function<bool(const Picture&)> shows;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // Another window takes the keyboard and gives it back; Alt goes down in the window and
    // is let go in the other one.
    bool away;
    bool altHeld;
  };
  const Case cases[] = {
      {"alt", {}, true, true},
      {"f10", {{"F10", barMarked}}, true, false},
      {"f10-down", {{"F10", nullptr}, {"Down", menuOpen}}, true, false},
      // The same key again at once would come as the keyboard's repeat.
      {"click-escape", {{"click", menuOpen}, {"Escape", barMarked}, {"Escape", nullptr}}, false, false},
      {"click-away", {{"click", menuOpen}}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.input == "click") {
        input.MoveTo(title);
        input.Button(true);
        input.Button(false);
        pointerAway();
      } else {
        input.Chord(step.input);
      }
      if (step.shows) {
        EXPECT_TRUE(showing(std::string("3-") + c.name + "-" + std::to_string(i) + ".png", step.shows));
      }
    }
    if (c.away) {
      if (c.altHeld) input.Key("Alt_L", true);
      input.FocusElsewhere(c.altHeld ? std::vector<std::string>{"Alt_L"} : std::vector<std::string>{});
      // Looked at while the other window has the keyboard.
      onRefresh();
      EXPECT_TRUE(
          showing(std::string("4-") + c.name + "-away.png", [&](const Picture& p) { return p.rgba == hovering.rgba; }));
      pointerAway();
      EXPECT_TRUE(showing(std::string("4-") + c.name + "-away-left.png",
                          [&](const Picture& p) { return p.rgba == focused.rgba; }));
      input.FocusBack();
    }
    input.Chord("Tab");
    EXPECT_TRUE(
        showing(std::string("5-") + c.name + "-tab.png", [&](const Picture& p) { return p.rgba == next.rgba; }));
    input.Chord("Shift_L+Tab");
    EXPECT_TRUE(
        showing(std::string("6-") + c.name + "-back.png", [&](const Picture& p) { return p.rgba == focused.rgba; }));
  }

  // Return presses Refresh, whose scan shows in the main column; the bar stays unmarked.
  input.Chord("Return");
  EXPECT_TRUE(showing("7-return.png", [&](const Picture& p) { return p.rgba != focused.rgba; }));
  Picture after = LoadPicture(shots + "7-return.png");
  EXPECT_FALSE(changed(after, title));
  EXPECT_FALSE(changed(after, menu));

  requestClose(window);
  EXPECT_EQ(creator.Wait(), 0);
}

// Choosing the drive from the drive list, with the mouse or with the keys alone, leaves the
// keyboard focus on the drive tile, which shows its ring: Tab goes on to the control after
// the tile, not back to Refresh, the first; Shift+Tab reaches Refresh and Tab comes back to
// the tile; Space on the tile opens the list again and Escape closes it.
TEST(PracticeWindow, ChoosingTheDriveLeavesTheFocusOnTheTile) {
  ownXvfb display;
  ASSERT_TRUE(display.ok());
  auto at = practiceFlowPositions();
  ASSERT_TRUE(at) << at.error().message();
  std::string shots = std::string(TARLUME_SCREENSHOTS) + "/choose-";
  practiceProgram practice("tarlume-window-choose");
  ASSERT_TRUE(practice.ready());
  auto& [folders, creator, window] = practice;
  pointerAway();
  gui::FakeInput input;
  ASSERT_TRUE(input.Ok());
  ASSERT_TRUE(input.Locate("Tarlume USB Creator"));
  const Picture opened = settledPicture(window, shots + "1-window.png");
  ASSERT_GT(opened.width, 0);
  // A click on the rail, where nothing takes the focus, leaves the focus on nothing.
  const gui::Position rail{10, opened.height - 620 + 300.0f};
  auto clickAt = [&](gui::Position where) {
    input.MoveTo(where);
    input.Button(true);
    input.Button(false);
    pointerAway();
  };
  struct Case {
    const char* name;
    std::function<void()> choose;
  };
  const Case cases[] = {
      {"mouse",
       [&] {
         clickAt(at->tile);
         std::this_thread::sleep_for(300ms);
         clickAt(at->pickerRow);
       }},
      // Refresh, then the tile; Space opens the list, Tab reaches its row, Space chooses it.
      {"keys",
       [&] {
         clickAt(rail);
         for (const char* key : {"Tab", "Tab", "space", "Tab", "space"}) {
           input.Chord(key);
           std::this_thread::sleep_for(300ms);
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string step = shots + c.name + "-";
    c.choose();
    const Picture chosen = settledPicture(window, step + "2-chosen.png");
    ASSERT_GT(chosen.width, 0);
    ASSERT_NE(chosen.rgba, opened.rgba) << "no drive chosen";
    auto showing = [&](const std::string& name, const std::function<bool(const Picture&)>& shows) {
      return eventuallyShows(window, step + name, chosen, shows);
    };
    auto same = [](const Picture& want) { return [&want](const Picture& p) { return p.rgba == want.rgba; }; };
    auto other = [](const Picture& than) { return [&than](const Picture& p) { return p.rgba != than.rgba; }; };

    // Each wait starts from a picture that differs from what it waits for, so it ends only
    // once the window has handled the keys before it.
    input.Chord("Shift_L+Tab");
    ASSERT_TRUE(showing("3-refresh.png", other(chosen)));
    const Picture refresh = LoadPicture(step + "3-refresh.png");
    input.Chord("Tab");
    EXPECT_TRUE(showing("4-tile-again.png", same(chosen)));
    input.Chord("Tab");
    EXPECT_TRUE(showing("5-after-tile.png", [&](const Picture& p) {
      return p.rgba != chosen.rgba && p.rgba != refresh.rgba;
    })) << "Tab from the chosen drive went back to Refresh";
    input.Chord("Shift_L+Tab");
    EXPECT_TRUE(showing("6-tile-again.png", same(chosen)));
    input.Chord("space");
    EXPECT_TRUE(showing("7-list.png", other(chosen)));
    input.Chord("Escape");
    EXPECT_TRUE(showing("8-list-closed.png", same(chosen)));
    // The ring: with the focus taken away, what changes surrounds the tile.
    clickAt(rail);
    EXPECT_TRUE(showing("9-unfocused.png", other(chosen)));
    const gui::Position ring = middleOfChange(chosen, LoadPicture(step + "9-unfocused.png"));
    EXPECT_NEAR(ring.x, at->tile.x, 3);
    EXPECT_NEAR(ring.y, at->tile.y, 3);
  }

  requestClose(window);
  EXPECT_EQ(creator.Wait(), 0);
}

// A press on "Erase and create USB" cut short by another window taking the keyboard: GLFW
// lets go of the held button at the focus loss, where the pointer is, and the real release
// comes later. Neither answers the question; while the other window has the keyboard and
// once it is back the question is still up and no run has begun. A plain click then starts
// the run.
TEST(PracticeWindow, AHeldEraseThatAnotherWindowCutsShortStartsNoRun) {
  ownXvfb display;
  ASSERT_TRUE(display.ok());
  auto at = practiceFlowPositions();
  ASSERT_TRUE(at) << at.error().message();
  std::string shots = std::string(TARLUME_SCREENSHOTS) + "/held-erase-";
  practiceProgram practice("tarlume-window-held");
  ASSERT_TRUE(practice.ready());
  auto& [folders, creator, window] = practice;
  const fs::path &tmp = folders.tmp, &cache = folders.cache;
  const fs::path log = cache / "tarlume-usb-creator" / "support.log";
  fs::path drive = matching(tmp, kSimulatedDrivePrefix)[0];
  pointerAway();
  gui::FakeInput input;
  ASSERT_TRUE(input.Ok());
  ASSERT_TRUE(input.Locate("Tarlume USB Creator"));
  Picture opened = settledPicture(window, shots + "1-window.png");
  ASSERT_GT(opened.width, 0);
  auto showing = [&](const std::string& name, const std::function<bool(const Picture&)>& shows) {
    return eventuallyShows(window, shots + name, opened, shows);
  };
  auto same = [](const Picture& want) { return [&want](const Picture& p) { return p.rgba == want.rgba; }; };

  // The question dims the window, the rail too. Create does nothing while a drive scan is
  // under way (the window rescans every 2 s), so it is clicked again until the question
  // shows.
  const int railX = 10, railY = opened.height - 620 + 300;
  auto dimmed = [&](const Picture& p) { return p.rgb(railX, railY) != opened.rgb(railX, railY); };
  click(window, at->tile);
  click(window, at->pickerRow);
  ASSERT_TRUE(orPicture(eventually(
                            [&] {
                              click(window, at->create);
                              return showing("2-erase.png", dimmed);
                            },
                            10),
                        window, shots + "failed.png"));
  // The question with the pointer outside it, over the dimmed Create, and on the button.
  // Create keeps the hover of its click until the pointer has been elsewhere.
  input.MoveTo(at->erase);
  input.MoveTo(at->create);
  Picture asked = settledPicture(window, shots + "2-erase.png");
  input.MoveTo(at->erase);
  Picture onErase = settledPicture(window, shots + "3-on-erase.png");
  ASSERT_TRUE(onErase.rgba != asked.rgba);

  // The pointer's moves show once the window has handled the focus loss and the releases
  // before them.
  input.Button(true);
  input.FocusElsewhere();
  input.MoveTo(at->create);
  EXPECT_TRUE(showing("4-away.png", same(asked)));
  input.MoveTo(at->erase);
  EXPECT_TRUE(showing("4-away-on-erase.png", same(onErase)));
  input.Button(false);
  input.MoveTo(at->create);
  EXPECT_TRUE(showing("5-away-let-go.png", same(asked)));
  auto noRun = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(fileText(log).find("stage:"), std::string::npos) << fileText(log);
    EXPECT_TRUE(matching(tmp, kPracticeImagePrefix).empty());
    EXPECT_EQ(fs::file_size(drive), 0u);
  };
  noRun("away");
  input.FocusBack();
  input.MoveTo(at->erase);
  EXPECT_TRUE(showing("6-back.png", same(onErase)));
  noRun("back");

  // A plain click answers the question: the run reaches its first stage.
  input.Button(true);
  input.Button(false);
  EXPECT_TRUE(orPicture(eventually([&] { return fileText(log).find("stage:") != std::string::npos; }), window,
                        shots + "failed.png"))
      << fileText(log);
  EXPECT_TRUE(savePicture(window, shots + "7-running.png"));

  creator.Signal(SIGTERM);
  EXPECT_EQ(creator.Wait(), 0);
  EXPECT_TRUE(matching(tmp, "tarlume-").empty());
}

// The window lies within the screen, centred, on a small screen as on common ones: where
// the 850 by 620 content and the menu bar do not fit, the window keeps to the screen and
// the main column scrolls.
TEST(PracticeWindow, LiesWithinTheScreenCentred) {
  struct screenCase {
    const char* screen;
    int width, height;
    bool fits;
  } cases[] = {
      {"1024x600x24", 1024, 600, false},
      {"1280x800x24", 1280, 800, true},
      {"1920x1200x24", 1920, 1200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    ownXvfb display({"-screen", "0", c.screen});
    ASSERT_TRUE(display.ok());
    testFolders folders("tarlume-window-placement");
    program creator(TARLUME_PROGRAM, {"-dry-run"}, folders.env());
    std::string window = findWindowOf(creator, "Tarlume USB Creator");
    ASSERT_FALSE(window.empty());
    windowPlacement at = windowGeometry(window);
    EXPECT_GE(at.x, 0);
    EXPECT_GE(at.y, 0);
    EXPECT_LE(at.x + at.width, c.width);
    EXPECT_LE(at.y + at.height, c.height);
    EXPECT_NEAR(at.x, c.width - at.x - at.width, 1);
    EXPECT_NEAR(at.y, c.height - at.y - at.height, 1);
    EXPECT_EQ(at.width, 850);
    if (c.fits) {
      EXPECT_GT(at.height, 620);
    } else {
      EXPECT_EQ(at.height, c.height);
    }
    std::this_thread::sleep_for(1500ms);  // the first frames, for the picture
    EXPECT_TRUE(savePicture(window, std::string(TARLUME_SCREENSHOTS) + "/placement-" + c.screen + ".png"));
    requestClose(window);
    EXPECT_EQ(creator.Wait(), 0);
  }
}

}  // namespace
}  // namespace ui
