// The real program in a real window under Xvfb, driven by real pointer events: the
// practice run from choosing the drive to "Ready", with pictures along the way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/crypto.h"
#include "device/tests/machine.h"
#include "imaging/tests/signed_image.h"
#include "release/codec.h"
#include "release/tests/https_server.h"
#include "ui/brand_data.h"
#include "ui/practice.h"
#include "ui/tests/window_e2e.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using namespace ui::testing;

std::vector<fs::path> matching(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> out;
  for (auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
  }
  return out;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Polls until pred holds; the bound only keeps a broken run from hanging the test.
bool eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 1200; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Removes a test's folder on every way out, a failed assertion included.
struct removedAtEnd {
  fs::path root;
  ~removedAtEnd() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// A failed wait leaves a picture of the window behind, to see where the flow stood.
bool orPicture(bool ok, const std::string& window, const std::string& path) {
  if (!ok) savePicture(window, path);
  return ok;
}

// Chooses the one drive and confirms the erase with real clicks. A click that lands while
// the window is still busy does nothing, so the sequence is repeated until `began`.
bool chooseAndErase(const std::string& window, const flowPositions& at, const std::string& shots,
                    const std::function<bool()>& began) {
  return eventually([&] {
    click(window, at.tile);
    std::this_thread::sleep_for(300ms);
    savePicture(window, shots + "2-picker.png");
    click(window, at.pickerRow);
    std::this_thread::sleep_for(300ms);
    click(window, at.create);
    std::this_thread::sleep_for(300ms);
    savePicture(window, shots + "3-erase.png");
    click(window, at.erase);
    for (int i = 0; i < 50; ++i) {
      if (began()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  });
}

TEST(PracticeWindow, ChooseEraseAndFollowThePracticeRunToReady) {
  ownXvfb display;
  ASSERT_TRUE(display.ok());
  flowPositions at = practiceFlowPositions();
  fs::path root = fs::temp_directory_path() / ("tarlume-window-e2e-" + std::to_string(::getpid()));
  fs::path tmp = root / "tmp", cache = root / "cache";
  fs::create_directories(tmp);
  fs::create_directories(cache);
  std::string shots = std::string(TARLUME_SCREENSHOTS) + "/practice-";

  program creator(TARLUME_PROGRAM, {"-dry-run"}, {{"TMPDIR", tmp.string()}, {"XDG_CACHE_HOME", cache.string()}});
  std::string window = findWindow("Tarlume USB Creator");
  ASSERT_FALSE(window.empty());
  // The first scan finds the simulated drive; its file is there from the start.
  ASSERT_TRUE(eventually([&] { return matching(tmp, "tarlume-simulated-usb-").size() == 1; }));
  fs::path drive = matching(tmp, "tarlume-simulated-usb-")[0];
  std::this_thread::sleep_for(1500ms);  // lets the indicator's minimum time pass before the first click
  EXPECT_TRUE(savePicture(window, shots + "1-window.png"));
  std::size_t accentBefore = countColor(window, kBrandAccent, 252);

  ASSERT_TRUE(
      orPicture(chooseAndErase(window, at, shots,
                               [&] { return !matching(tmp, "tarlume-practice-").empty() || fs::file_size(drive) > 0; }),
                window, shots + "failed.png"));
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(savePicture(window, shots + "4-running.png"));

  base::Bytes image = practiceImage();
  auto driveHoldsImage = [&] {
    if (fs::file_size(drive) < image.size()) return false;
    std::string text = fileText(drive);
    return text.compare(0, image.size(), reinterpret_cast<const char*>(image.data()), image.size()) == 0;
  };
  // The run ends once its image file is gone: the engine has verified and returned.
  ASSERT_TRUE(orPicture(eventually([&] { return matching(tmp, "tarlume-practice-").empty() && driveHoldsImage(); }),
                        window, shots + "failed.png"));
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(savePicture(window, shots + "5-ready.png"));
  EXPECT_TRUE(driveHoldsImage());
  EXPECT_TRUE(matching(tmp, "tarlume-practice-").empty());
  // The completion card (accent outline and check mark) is on screen.
  EXPECT_GT(countColor(window, kBrandAccent, 252), accentBefore + 100);

  requestClose(window);
  EXPECT_EQ(creator.Wait(), 0);
  std::string log = fileText(cache / "tarlume-usb-creator" / "support.log");
  EXPECT_EQ(log.find("operation:"), std::string::npos) << log;
  EXPECT_TRUE(matching(tmp, "tarlume-").empty());
  fs::remove_all(root);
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
  std::string window = findWindow("Tarlume USB Creator");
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
  flowPositions at = practiceFlowPositions();
  struct Case {
    int signal;
    bool running;
  } cases[] = {{SIGTERM, false}, {SIGINT, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.running ? "during a run" : "idle");
    fs::path root = fs::temp_directory_path() / ("tarlume-window-interrupt-" + std::to_string(::getpid()));
    removedAtEnd cleanup{root};
    fs::path tmp = root / "tmp", cache = root / "cache";
    fs::create_directories(tmp);
    fs::create_directories(cache);
    program creator(TARLUME_PROGRAM, {"-dry-run"}, {{"TMPDIR", tmp.string()}, {"XDG_CACHE_HOME", cache.string()}});
    std::string window = findWindow("Tarlume USB Creator");
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(eventually([&] { return matching(tmp, "tarlume-simulated-usb-").size() == 1; }));
    if (c.running) {
      std::this_thread::sleep_for(1500ms);
      std::string shots = std::string(TARLUME_SCREENSHOTS) + "/interrupt-";
      ASSERT_TRUE(chooseAndErase(window, at, shots, [&] { return !matching(tmp, "tarlume-practice-").empty(); }));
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
  fs::path root = fs::temp_directory_path() / ("tarlume-window-nogl-" + std::to_string(::getpid()));
  removedAtEnd cleanup{root};
  fs::path tmp = root / "tmp", cache = root / "cache";
  fs::create_directories(tmp);
  fs::create_directories(cache);
  program creator(TARLUME_PROGRAM, {"-dry-run"}, {{"TMPDIR", tmp.string()}, {"XDG_CACHE_HOME", cache.string()}});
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
  flowPositions at = practiceFlowPositions();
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
  std::string window = findWindow("Tarlume USB Creator");
  ASSERT_FALSE(window.empty());
  // The window's own release check reaches the service first.
  ASSERT_TRUE(eventually([&] { return server.Hits("/stable.json") == 1; }));
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(savePicture(window, shots + "1-window.png"));
  std::size_t accentBefore = countColor(window, kBrandAccent, 252);

  // The run fetches the release again once the worker has started.
  ASSERT_TRUE(orPicture(chooseAndErase(window, at, shots, [&] { return server.Hits("/stable.json") >= 2; }), window,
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

// Where the program put its window on the screen, in pixels (no window manager here, so
// the program's own placement is what shows).
struct placement {
  int x = 0, y = 0, width = 0, height = 0;
};
placement placed(const std::string& window) {
  placement at;
  std::string command = "xdotool getwindowgeometry --shell " + window;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, p)) {
      std::sscanf(line, "X=%d", &at.x);
      std::sscanf(line, "Y=%d", &at.y);
      std::sscanf(line, "WIDTH=%d", &at.width);
      std::sscanf(line, "HEIGHT=%d", &at.height);
    }
    ::pclose(p);
  }
  return at;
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
    fs::path root = fs::temp_directory_path() / ("tarlume-window-placement-" + std::to_string(::getpid()));
    removedAtEnd cleanup{root};
    fs::path tmp = root / "tmp", cache = root / "cache";
    fs::create_directories(tmp);
    fs::create_directories(cache);
    program creator(TARLUME_PROGRAM, {"-dry-run"}, {{"TMPDIR", tmp.string()}, {"XDG_CACHE_HOME", cache.string()}});
    std::string window = findWindow("Tarlume USB Creator");
    ASSERT_FALSE(window.empty());
    placement at = placed(window);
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
