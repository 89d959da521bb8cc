// A window with the brand's widgets, saved as a screenshot in the dark and then the
// light variant: brand-demo DARK.png LIGHT.png. Used by the Xvfb test.
#include <cstdio>
#include <memory>
#include <string>

#include "gui/app.h"
#include "gui/button.h"
#include "gui/canvas.h"
#include "gui/container.h"
#include "gui/icon.h"
#include "gui/window.h"
#include "ui/assets.h"
#include "ui/brand_data.h"
#include "ui/drive_tile.h"
#include "ui/outline.h"
#include "ui/phase_step.h"
#include "ui/slim_progress.h"
#include "ui/theme.h"

namespace {

// The rail at a fixed 252 wide, the panel taking the rest.
class railLayout final : public gui::LayoutManager {
 public:
  // The minimum is fixed whatever the children are, with the same values as creatorLayout.
  gui::Size MinSize(const gui::Objects&) override { return {780, 620}; }
  // at() throws when there are fewer than two children rather than reading past the end. In an
  // 850-wide window the panel starts at 252 and is 598 wide.
  void Layout(const gui::Objects& objects, gui::Size size) override {
    objects.at(0)->Move({0, 0});
    objects.at(0)->Resize({252, size.height});
    objects.at(1)->Move({252, 0});
    objects.at(1)->Resize({size.width - 252, size.height});
  }
};

// Every sample drive shares one path and is marked USB and physical. Only the texts and the
// capacity differ.
safety::Device drive(std::string name, std::string maker, std::string serial, std::int64_t capacity) {
  safety::Device d;
  d.Path = R"(\\.\PhysicalDrive3)";
  d.Name = std::move(name);
  d.Manufacturer = std::move(maker);
  d.Serial = std::move(serial);
  d.Capacity = capacity;
  d.USB = d.Physical = true;
  return d;
}

// Repeats the creator's rail with a shorter subline and no version line in the foot.
gui::CanvasObjectPtr rail() {
  auto panel = gui::NewImageFromResource(ui::brandPanelResource());
  panel->FillMode = gui::ImageFill::Stretch;
  auto logo = gui::NewImageFromResource(ui::whiteLogoResource());
  logo->FillMode = gui::ImageFill::Contain;
  logo->SetMinSize({160, 43});
  auto top = gui::NewVBox({
      gui::NewCustomPadded(34, 0, 28, 28, gui::NewHBox({logo, gui::NewSpacer()})),
      gui::NewCustomPadded(55, 0, 28, 28,
                           gui::NewVBox({ui::railCopy("Ready for\nyour next shift.", 34, false),
                                         ui::railCopy("Create your installation USB.", 14, true)})),
  });
  auto foot = gui::NewCustomPadded(0, 24, 28, 28, gui::NewVBox({ui::railCopy("Tarlume USB Creator", 11, true)}));
  return gui::NewStack({panel, gui::NewBorder(top, foot, nullptr, nullptr, {gui::NewSpacer()})});
}

// Four tiles show the tile's looks side by side: a shown drive, an empty tile while scanning, a
// selected picker entry, and an unselected picker entry whose serial is empty.
gui::CanvasObjectPtr panel() {
  auto main = ui::newDriveTile();
  main->SetDevice(drive("SanDisk Ultra", "SanDisk", "4C530001230918116", 32'000'000'000));
  auto scanning = ui::newDriveTile();
  scanning->empty = true;
  scanning->scanning = true;
  auto chosen = ui::newDriveTile();
  chosen->picker = true;
  chosen->selected = true;
  chosen->SetDevice(drive("Kingston DataTraveler", "Kingston", "K123", 64'000'000'000));
  auto other = ui::newDriveTile();
  other->picker = true;
  other->SetDevice(drive("Lexar JumpDrive", "Lexar", "", 15'950'000'000));

  auto download = ui::newPhaseStep(1, "Download");
  download->SetState(2);
  auto write = ui::newPhaseStep(2, "Write");
  write->SetState(1);
  auto verify = ui::newPhaseStep(3, "Verify");
  auto bar = ui::newSlimProgress();
  // The bar is set part way so both its filled and unfilled parts are drawn.
  bar->SetValue(0.62);

  gui::Objects icons;
  // One icon for each entry of the outline icon set, so each can be checked in both variants.
  for (const auto& icon : ui::outlineIcons()) {
    auto widget = gui::NewIcon(ui::outlineIcon(icon.name));
    icons.push_back(widget);
  }

  // Each button is wrapped in a theme override below: quiet for Refresh, and pill for Create and
  // Erase, which differ only in the flag passed.
  auto create = gui::NewButton("Create installation USB", nullptr);
  create->Importance = gui::Importance::High;
  auto erase = gui::NewButton("Erase and create USB", nullptr);
  erase->Importance = gui::Importance::High;
  auto refresh = gui::NewButtonWithIcon("Refresh", ui::outlineIcon("refresh.svg"), nullptr);
  refresh->Importance = gui::Importance::Low;

  auto column = gui::NewVBox({
      ui::copyLabel("Create your installation USB", 25, false).wrapper,
      ui::copyLabel("Choose a USB drive. We'll prepare it with the latest Korvale installer.", 14, true).wrapper,
      main,
      scanning,
      gui::NewGridWithColumns(2, {chosen, other}),
      gui::NewGridWithColumns(3, {download, write, verify}),
      bar,
      gui::NewHBox(icons),
      gui::NewHBox({gui::NewThemeOverride(refresh, std::make_shared<ui::quietTheme>()), gui::NewSpacer(),
                    gui::NewThemeOverride(create, std::make_shared<ui::pillTheme>(false)),
                    gui::NewThemeOverride(erase, std::make_shared<ui::pillTheme>(true))}),
  });
  return gui::NewCustomPadded(24, 22, 28, 28, column);
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly two output paths are needed. Exit code 2 means a usage error, and 1 means the app
  // could not be made or a screenshot failed.
  if (argc != 3) {
    std::fprintf(stderr, "usage: brand-demo DARK.png LIGHT.png\n");
    return 2;
  }
  std::string dark = argv[1], light = argv[2];
  // The fonts are loaded before the app exists.
  ui::LoadBrandFonts();
  auto made = gui::NewApp("test.tarlume.brand-demo");
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().message().c_str());
    return 1;
  }
  auto app = std::move(*made);
  app->Settings().SetTheme(std::make_shared<ui::brandTheme>());
  // The dark variant is set first because the first screenshot is the dark one.
  app->Settings().SetThemeVariant(gui::kVariantDark);
  app->SetIcon(ui::iconResource());
  auto window = app->NewWindow("Tarlume USB Creator");
  window->SetIcon(ui::iconResource());
  window->SetContent(gui::NewContainerWithLayout(std::make_shared<railLayout>(), {rail(), panel()}));
  window->Resize({850, 620});
  window->CenterOnScreen();
  window->Show();

  int status = 0;
  // The callbacks hold the window only weakly. finish records any error in status and closes the
  // window on success and on failure alike.
  std::weak_ptr<gui::Window> weak = window;
  auto finish = [&status, weak](base::Error err) {
    if (err) {
      std::fprintf(stderr, "brand-demo: %s\n", err.message().c_str());
      status = 1;
    }
    if (auto w = weak.lock()) w->Close();
  };
  // This is the chain: capture dark, switch to light, rebuild the content, capture light, then
  // finish. A failed dark capture or a window that is already gone skips the light frame.
  window->CaptureScreenshot(dark, [&, weak, finish](base::Error err) {
    auto w = weak.lock();
    if (err || !w) return finish(std::move(err));
    // Custom widgets read their colours when refreshed: a fresh tree draws the light look.
    app->Settings().SetThemeVariant(gui::kVariantLight);
    w->SetContent(gui::NewContainerWithLayout(std::make_shared<railLayout>(), {rail(), panel()}));
    // finish ends the chain, so a light-capture error is reported the same way.
    w->CaptureScreenshot(light, finish);
  });
  // status is captured by reference and set only inside the callbacks, so it is read here after
  // Run returns.
  app->Run();
  return status;
}
