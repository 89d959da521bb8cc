/*
 * Finds where to click in the practice flow by running the creator headlessly in this process,
 * then replays those points as real clicks on the program's window. practiceFlowPositions brings
 * up a headless app with the brand theme, a mock drive backend and a fresh session cache, waits
 * out the first drive scan, and then taps the drive tile, the picker row and Create in that order.
 * It records each centre just before its tap, because each tap brings up the next widget; the
 * erase button's centre is read but never tapped. chooseAndErase repeats the recorded sequence
 * until its predicate holds. matching, fileText and holdsPracticeImage read the program's
 * temporary files.
 */
#include "ui/tour/practice_flow.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "device/mock.h"
#include "gui/app.h"
#include "gui/button.h"
#include "gui/headless.h"
#include "gui/window.h"
#include "ui/assets.h"
#include "ui/controller.h"
#include "ui/practice.h"
#include "ui/theme.h"
#include "ui/tour/window_driver.h"

namespace ui::tour {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The centre is the absolute top-left plus half the size: at (100, 40) with a size of 200 by 60 it
// is (200, 70).
gui::Position centre(gui::HeadlessDriver& driver, const gui::CanvasObjectPtr& object) {
  auto at = driver.AbsolutePositionOf(object);
  auto size = object->GetSize();
  return {at.x + size.width / 2, at.y + size.height / 2};
}

// The first object inside `object` (itself included) that fits.
gui::CanvasObjectPtr findObject(const gui::CanvasObjectPtr& object,
                                const std::function<bool(const gui::CanvasObjectPtr&)>& fits) {
  // A depth-first walk that checks a node before its children and returns the first match, or null
  // when nothing fits or the root is null.
  if (!object) return nullptr;
  if (fits(object)) return object;
  for (auto& child : object->Children()) {
    if (auto found = findObject(child, fits)) return found;
  }
  return nullptr;
}

}  // namespace

base::Result<flowPositions> practiceFlowPositions() {
  auto app = gui::NewHeadlessApp(kAppID);
  // The theme and fonts are set before the window is built, so the layout uses the brand's sizes
  // and fonts.
  app->Settings().SetTheme(std::make_shared<brandTheme>());
  LoadBrandFonts();
  auto& driver = *app->Headless();
  auto window = app->NewWindow(kWindowTitle);
  window->Resize(kWindowSize);
  // Only the drive list is read, so the simulated drive needs no file.
  windowServices services = realServices();
  services.backend = std::make_shared<device::Mock>(std::string(), 0ms);
  services.cache = std::make_shared<release::SessionCache>();
  creatorController ctl(*app, window, true, services);
  ctl.Start();
  window->Show();
  // The guard calls Shutdown on every return below, including each failure.
  struct shutDown {
    creatorController& ctl;
    ~shutDown() { ctl.Shutdown(); }
  } atEnd{ctl};
  // The first scan lists the drive once its indicator's minimum time has passed, on the
  // window's own clock as in the program.
  if (!eventually([&] {
        // Each poll drains the headless driver before asking whether the scan is still in flight.
        driver.Drain();
        return !ctl.scanInFlight();
      })) {
    return base::Fail(base::Error::New("the first drive scan did not end"));
  }

  flowPositions out;
  // Layout is redone after each tap so that positions describe the new state.
  window->LayoutNow();
  out.tile = centre(driver, ctl.view().tile);
  driver.Tap(ctl.view().tile);
  auto picker = ctl.pickerPopup();
  if (!picker) return base::Fail(base::Error::New("the drive tile opened no drive list"));
  window->LayoutNow();
  // The picker's row is a driveTile with picker set, which tells it apart from the main view's
  // tile.
  auto row = findObject(picker, [](const gui::CanvasObjectPtr& o) {
    auto tile = std::dynamic_pointer_cast<driveTile>(o);
    return tile && tile->picker;
  });
  if (!row) return base::Fail(base::Error::New("the drive list shows no drive"));
  out.pickerRow = centre(driver, row);
  driver.Tap(row);
  window->LayoutNow();
  out.create = centre(driver, ctl.view().create);
  driver.Tap(ctl.view().create);
  window->LayoutNow();
  // The erase button is looked up by its label in the topmost overlay; changing that text makes
  // this step fail.
  auto erase = findObject(window->Overlays().back(), [](const gui::CanvasObjectPtr& o) {
    auto button = std::dynamic_pointer_cast<gui::Button>(o);
    return button && button->Text() == "Erase and create USB";
  });
  if (!erase) return base::Fail(base::Error::New("Create asked for no erase confirmation"));
  out.erase = centre(driver, erase);
  return out;
}

bool chooseAndErase(const std::string& window, const flowPositions& at, const std::string& picturePrefix,
                    const std::function<bool()>& began) {
  return eventually(
      [&] {
        click(window, at.tile);
        std::this_thread::sleep_for(300ms);
        click(window, at.pickerRow);
        std::this_thread::sleep_for(300ms);
        savePicture(window, picturePrefix + kDrivePicture);
        click(window, at.create);
        std::this_thread::sleep_for(300ms);
        savePicture(window, picturePrefix + kErasePicture);
        click(window, at.erase);
        return eventually(began, 50);
      },
      20);
}

std::vector<fs::path> matching(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> out;
  std::error_code ec;
  // Any directory error quietly ends the listing, so a missing folder gives an empty result; an
  // empty prefix matches every entry.
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) out.push_back(it->path());
  }
  return out;
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

bool holdsPracticeImage(const fs::path& drive) {
  // The practice image is built once per process and reused by later calls.
  static const base::Bytes image = practiceImage();
  std::error_code ec;
  // On error file_size returns the largest value, so the ec test is what rejects a missing file; a
  // file shorter than the image fails before it is read.
  if (fs::file_size(drive, ec) < image.size() || ec) return false;
  std::string text = fileText(drive);
  // Only the first image.size() bytes are compared; anything after them is ignored.
  return text.compare(0, image.size(), reinterpret_cast<const char*>(image.data()), image.size()) == 0;
}

}  // namespace ui::tour
