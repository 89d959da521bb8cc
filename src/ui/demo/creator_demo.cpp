// Draws the creator view in each of its main states, in the dark and the light variant,
// and saves every frame as OUTDIR/creator-<state>-<variant>.png. Used by the Xvfb test.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/path.h"
#include "base/process_text.h"
#include "gui/app.h"
#include "gui/menu.h"
#include "gui/popup.h"
#include "gui/window.h"
#include "imaging/engine.h"
#include "release/types.h"
#include "ui/assets.h"
#include "ui/creator_view.h"
#include "ui/dialogs.h"
#include "ui/drive_picker.h"
#include "ui/practice.h"
#include "ui/theme.h"

namespace {

// This matches the "1.62 GB" release size shown. running() uses it as the total, so a fraction of
// 0.4 reports 648,000,000 bytes done.
constexpr std::int64_t kImageSize = 1'620'000'000;

// The path and Identity both come from number; for example, serial "AAZ1" with number 4 gives
// Identity "AAZ1#4".
safety::Device drive(std::string name, std::string maker, std::string serial, int number, std::int64_t capacity) {
  safety::Device d;
  d.Path = "\\\\.\\PhysicalDrive" + std::to_string(number);
  d.Name = std::move(name);
  d.Manufacturer = std::move(maker);
  d.Serial = std::move(serial);
  d.Identity = d.Serial + "#" + std::to_string(number);
  d.Capacity = capacity;
  d.USB = d.Physical = true;
  return d;
}

// The list is static, so pointers such as &drives()[0] given to the view and the picker stay valid
// for the whole program.
const std::vector<safety::Device>& drives() {
  static const std::vector<safety::Device> list = {
      drive("SanDisk Ultra", "SanDisk", "4C530001230918116", 2, 32'000'000'000),
      drive("Kingston DataTraveler Exodia", "Kingston", "E0D55EA5741E", 3, 64'000'000'000),
      drive("Lexar JumpDrive", "Lexar", "AAZ1", 4, 15'950'000'000),
  };
  return list;
}

// Sets the release row texts directly, shows the first sample drive and enables Create, giving the
// ready-to-create state that the later states build on.
void driveChosen(ui::creatorView& view) {
  view.releaseInfo->SetText("Stable release / Signed and checked");
  view.releaseSize->SetText("1.62 GB");
  view.SetDevice(&drives()[0]);
  view.create->Enable();
}

// Starts from the chosen-drive state, marks it busy, then sends one Update. done is fraction times
// kImageSize, truncated toward zero.
void running(ui::creatorView& view, std::string_view stage, double fraction) {
  driveChosen(view);
  view.SetBusy(true);
  view.Update(stage, static_cast<std::int64_t>(fraction * kImageSize), kImageSize);
}

// The main menu as the controller has it once staging is enabled, then the keys typed.
void creatorMenus(const std::shared_ptr<gui::Window>& w, const std::vector<std::string>& keys) {
  w->SetMainMenu(gui::NewMainMenu(
      {gui::NewMenu("USB", {gui::NewMenuItem("Check selected USB access", nullptr)}),
       gui::NewMenu("Release", {gui::NewMenuItem("Production", nullptr), gui::NewMenuItem("Staging", nullptr)})}));
  // The keys reach the window as key events after the menu is set, as if typed.
  for (const auto& key : keys) w->HandleKey({.name = key});
}

// practice only selects the view's practice texts when the view is built.
struct state {
  const char* name;
  std::function<void(ui::creatorView&, const std::shared_ptr<gui::Window>&)> apply;
  bool practice = false;  // the window of a practice run
};

// Within each variant, frames are captured in the order of this list.
const std::vector<state>& states() {
  static const std::vector<state> list = {
      {"start", [](ui::creatorView&, const std::shared_ptr<gui::Window>&) {}},
      {"scanning", [](ui::creatorView& v, const std::shared_ptr<gui::Window>&) { v.SetScanning(true); }},
      {"drive", [](ui::creatorView& v, const std::shared_ptr<gui::Window>&) { driveChosen(v); }},
      {"writing", [](ui::creatorView& v, const std::shared_ptr<gui::Window>&) { running(v, "Writing to USB", 0.4); }},
      {"verifying",
       [](ui::creatorView& v, const std::shared_ptr<gui::Window>&) { running(v, "Verifying installation USB", 0.55); }},
      {"success",
       [](ui::creatorView& v, const std::shared_ptr<gui::Window>&) {
         running(v, "Verifying installation USB", 1);
         // An empty error is the success outcome.
         v.SetResult({});
       }},
      {"skipped",
       [](ui::creatorView& v, const std::shared_ptr<gui::Window>&) {
         running(v, "Verifying installation USB", 0.3);
         // Verification skipped is passed as the outcome, which the view shows as a success with
         // its skipped texts.
         v.SetResult(imaging::ErrVerificationSkipped);
       }},
      {"failure",
       [](ui::creatorView& v, const std::shared_ptr<gui::Window>&) {
         running(v, "Writing to USB", 0.2);
         v.SetResult(base::Error::New("could not lock volume E:; close the programs using the USB and try again"));
       }},
      {"erase",
       [](ui::creatorView& v, const std::shared_ptr<gui::Window>&) {
         driveChosen(v);
         // Without a callback, neither answer to the dialog does anything.
         v.ConfirmErase(drives()[0], nullptr);
       }},
      {"stop",
       [](ui::creatorView& v, const std::shared_ptr<gui::Window>& w) {
         running(v, "Verifying installation USB", 0.7);
         // The stop dialog shows lastStage, which the Update in running() has just set.
         ui::newStopConfirmation(w, v.lastStage, nullptr)->Show();
       }},
      {"picker",
       [](ui::creatorView& v, const std::shared_ptr<gui::Window>& w) {
         driveChosen(v);
         // The window is laid out before the picker opens, so the tile passed to it already has
         // its size and place.
         w->LayoutNow();
         // Placeholder labels, one for each of the three sample drives.
         std::vector<std::string> labels = {"a", "b", "c"};
         ui::showDrivePicker(w, v.tile, drives(), labels, &drives()[0], nullptr);
       }},
  };
  return list;
}

// Close looks at what is easily got wrong: the practice download line, a drive name too
// long for the tile, and the focus ring of each quiet button.
const std::vector<state>& detailStates() {
  // Built once, so the pointer handed to SetDevice stays valid.
  static const safety::Device longName = drive(
      "Verbatim Store 'n' Go Pinstripe USB 3.0 Secure Flash Drive with Metal Keyring Loop, Silver Edition, "
      "Retail Pack of One",
      "Verbatim", "070B3C2D11A98F41", 5, 64'000'000'000);
  static const std::vector<state> list = {
      {"practice-download",
       [](ui::creatorView& v, const std::shared_ptr<gui::Window>&) {
         // The practice window keeps its own release line.
         v.SetDevice(&drives()[0]);
         v.SetBusy(true);
         // Exactly half of the practice image size is reported as downloaded.
         v.Update(release::StageDownloading, ui::practiceImageSize / 2, ui::practiceImageSize);
       },
       true},
      {"long-name",
       [](ui::creatorView& v, const std::shared_ptr<gui::Window>&) {
         driveChosen(v);
         v.SetDevice(&longName);
       }},
      {"focus-details",
       [](ui::creatorView& v, const std::shared_ptr<gui::Window>& w) {
         driveChosen(v);
         w->Focus(v.details);
       }},
      {"focus-refresh",
       [](ui::creatorView& v, const std::shared_ptr<gui::Window>& w) {
         driveChosen(v);
         w->Focus(v.refresh);
       }},
      {"focus-skip",
       [](ui::creatorView& v, const std::shared_ptr<gui::Window>& w) {
         running(v, "Verifying installation USB", 0.55);
         w->Focus(v.skip);
       }},
  };
  return list;
}

// The creator window's menus from the keyboard: the bar marked by F10, and the
// "Release" menu open with its first item marked. Drawn after the states above, with the
// menu bar above the view.
const std::vector<state>& menuStates() {
  static const std::vector<state> list = {
      {"menubar", [](ui::creatorView&, const std::shared_ptr<gui::Window>& w) { creatorMenus(w, {"F10"}); }},
      {"menu",
       [](ui::creatorView&, const std::shared_ptr<gui::Window>& w) {
         creatorMenus(w, {"F10", "Right", "Down"});
       }},
  };
  return list;
}

struct job {
  std::string path;
  gui::Variant variant;
  const state* what;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = base::CommandLineArgs(argc, argv);
  // Exactly one argument is accepted: the output directory.
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: ui-creator-demo OUTDIR\n");
    return 2;
  }
  std::filesystem::path dir = base::PathFromUTF8(args[0]);
  // This is the throwing overload, so a directory that cannot be made ends the program here.
  std::filesystem::create_directories(dir);
  std::vector<job> jobs;
  // The menu states come last: they leave the menu bar above the view.
  for (const auto& lists : {std::vector{&states(), &detailStates()}, std::vector{&menuStates()}}) {
    for (auto [variant, name] : {std::pair{gui::kVariantDark, "dark"}, std::pair{gui::kVariantLight, "light"}}) {
      for (const auto* list : lists) {
        for (const auto& s : *list) {
          jobs.push_back(
              {base::PathToUTF8(dir / (std::string("creator-") + s.name + "-" + name + ".png")), variant, &s});
        }
      }
    }
  }

  ui::LoadBrandFonts();
  auto made = gui::NewApp("test.tarlume.creator-demo");
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().message().c_str());
    return 1;
  }
  auto app = std::move(*made);
  app->Settings().SetTheme(std::make_shared<ui::brandTheme>());
  app->SetIcon(ui::iconResource());
  auto window = app->NewWindow("Tarlume USB Creator");
  window->Resize(ui::kWindowSize);
  window->CenterOnScreen();

  int status = 0;
  std::shared_ptr<ui::creatorView> view;
  std::size_t next = 0;
  std::weak_ptr<gui::Window> weak = window;
  // Each call builds and captures one job, and the capture callback queues the next call. The
  // frames therefore run one after another on the GUI thread, each drawn before the next state
  // replaces it.
  std::function<void()> step = [&] {
    auto w = weak.lock();
    if (!w) return;
    // After the last job the window is closed.
    if (next == jobs.size()) return w->Close();
    const job& j = jobs[next++];
    // Dialogs and pickers left open by the previous job are hidden first; the menu bar is not an
    // overlay and stays.
    for (auto& overlay : w->Overlays()) overlay->Hide();
    app->Settings().SetThemeVariant(j.variant);
    // A fresh view for every job keeps a state's changes from reaching the next frame. The outer
    // variable keeps the view alive until it is replaced.
    view = ui::newCreatorView(w, j.what->practice);
    w->SetContent(view->content);
    j.what->apply(*view, w);
    // A failed capture sets status to 1 but does not stop the run; the remaining frames are still
    // taken.
    w->CaptureScreenshot(j.path, [&, path = j.path](base::Error err) {
      if (err) {
        std::fprintf(stderr, "ui-creator-demo: %s: %s\n", path.c_str(), err.message().c_str());
        status = 1;
      }
      app->RunOnGuiThread(step);
    });
  };
  window->Show();
  // The first job is queued before Run, so it starts once the loop runs.
  app->RunOnGuiThread(step);
  app->Run();
  return status;
}
