// The real program in a real window under Xvfb, driven by real pointer events: the
// practice run from choosing the drive to "Ready", with pictures along the way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/crypto.h"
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

TEST(PracticeWindow, ChooseEraseAndFollowThePracticeRunToReady) {
  int status = 0;
  if (!underOwnXvfb(&status, "PracticeWindow.*")) {
    ASSERT_EQ(status, 0);
    return;
  }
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

  // A click that lands while the window is still busy does nothing; the flow is
  // repeated until the run has begun (its practice image appears).
  bool started = eventually([&] {
    click(window, at.tile);
    std::this_thread::sleep_for(300ms);
    savePicture(window, shots + "2-picker.png");
    click(window, at.pickerRow);
    std::this_thread::sleep_for(300ms);
    click(window, at.create);
    std::this_thread::sleep_for(300ms);
    savePicture(window, shots + "3-erase.png");
    click(window, at.erase);
    std::this_thread::sleep_for(200ms);
    return !matching(tmp, "tarlume-practice-").empty() || fs::file_size(drive) > 0;
  });
  ASSERT_TRUE(started);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(savePicture(window, shots + "4-running.png"));

  base::Bytes image = practiceImage();
  auto driveHoldsImage = [&] {
    if (fs::file_size(drive) < image.size()) return false;
    std::string text = fileText(drive);
    return text.compare(0, image.size(), reinterpret_cast<const char*>(image.data()), image.size()) == 0;
  };
  // The run ends once its image file is gone: the engine has verified and returned.
  ASSERT_TRUE(eventually([&] { return matching(tmp, "tarlume-practice-").empty() && driveHoldsImage(); }));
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

}  // namespace
}  // namespace ui
