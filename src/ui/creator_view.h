// The creator window's one widget tree, built once and never rebuilt, and the methods
// that move it between its states (drive form, scanning, running, failed, complete).
// Everything here runs on the GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "gui/activity.h"
#include "gui/button.h"
#include "gui/canvas.h"
#include "gui/label.h"
#include "gui/layout.h"
#include "gui/scroll.h"
#include "gui/select.h"
#include "gui/window.h"
#include "safety/device.h"
#include "ui/drive_tile.h"
#include "ui/phase_step.h"
#include "ui/slim_progress.h"

namespace ui {

// The widgets that change after construction. Widgets are never replaced: only their
// texts, values, visibility and enablement change. Labels are the label half of a
// copyLabel pair; the tree holds their wrappers.
struct creatorView {
  bool failed = false;
  std::shared_ptr<gui::Label> platform;
  std::shared_ptr<gui::Label> scanFeedback;
  std::shared_ptr<gui::Activity> scanSpinner;
  bool complete = false;
  gui::CanvasObjectPtr driveForm;
  gui::CanvasObjectPtr completionBox;
  std::shared_ptr<gui::Label> completionTitle;
  std::shared_ptr<gui::Label> completionBody;
  std::shared_ptr<gui::Image> completionIcon;
  // Weak: the window's content holds handlers that reach this record.
  std::weak_ptr<gui::Window> window;
  gui::CanvasObjectPtr content;
  std::shared_ptr<gui::Label> heading;
  std::shared_ptr<gui::Label> intro;
  std::shared_ptr<gui::Label> status;
  std::shared_ptr<gui::Label> notes;
  std::shared_ptr<gui::Label> releaseInfo;
  std::shared_ptr<gui::Label> releaseSize;
  std::shared_ptr<gui::Label> percent;
  std::shared_ptr<gui::Label> actionNote;
  std::shared_ptr<gui::Label> footer;
  std::shared_ptr<gui::Button> create;
  std::shared_ptr<gui::Button> refresh;
  std::shared_ptr<gui::Button> cancel;
  std::shared_ptr<gui::Button> details;
  std::shared_ptr<gui::Button> skip;
  // Kept here only, never placed in the tree: the drive picker selects through it.
  std::shared_ptr<gui::Select> selection;
  std::shared_ptr<driveTile> tile;
  std::shared_ptr<slimProgress> progress;
  // Download, Write, Verify.
  std::array<std::shared_ptr<phaseStep>, 3> steps;
  gui::CanvasObjectPtr stepsRow;
  gui::CanvasObjectPtr progressBox;
  gui::CanvasObjectPtr safety;
  gui::CanvasObjectPtr detailsBox;
  gui::CanvasObjectPtr createBox;
  gui::CanvasObjectPtr cancelBox;
  gui::CanvasObjectPtr errorBox;
  std::shared_ptr<gui::Label> errorText;
  // The main column's scroll: a run starts at its top, where the heading is, as far as
  // the running step's line and link below leave room for it.
  std::shared_ptr<gui::Scroll> column;
  bool busy = false;
  bool dry = false;
  // The stage of the latest Update; kept across runs.
  std::string lastStage;

  // Shows `drive` (copied by the tile) or the invitation when null; Drive details
  // shows only with a drive.
  void SetDevice(const ::safety::Device* drive);
  void SetScanning(bool scanning);
  void SetBusy(bool running);
  // One progress report of a run.
  void Update(std::string_view stage, std::int64_t done, std::int64_t total);
  // The end of a run: empty for success; imaging::ErrVerificationSkipped (at any
  // depth) counts as success with the skipped texts.
  void SetResult(const base::Error& outcome);
  void ResetResult();
  // Opens the erase confirmation; onChoice(true) means "Erase and create USB".
  void ConfirmErase(::safety::Device drive, std::function<void(bool)> onChoice);
};

// Builds the tree for `window` (not yet its content: the caller sets `content`).
std::shared_ptr<creatorView> newCreatorView(const std::shared_ptr<gui::Window>& window, bool practice);

// The window's size when it opens; the view is laid out for it.
inline constexpr gui::Size kWindowSize{850, 620};

// The rail at a fixed width on the left, the main panel taking the rest.
class creatorLayout final : public gui::LayoutManager {
 public:
  static constexpr float kRailWidth = 252;
  static constexpr gui::Size kMinSize{780, 620};

  gui::Size MinSize(const gui::Objects& objects) override;
  void Layout(const gui::Objects& objects, gui::Size size) override;
};

// The Drive details tap: writes the shown drive's path and serial into `text` and
// flips `wrapper`'s visibility; does nothing while the tile shows no drive.
void toggleDriveDetails(const creatorView& view, gui::Label& text, gui::CanvasObject& wrapper);

// The notes line while downloading, e.g. "   250 MB of 4.00 GB".
std::string downloadAmount(std::int64_t done, std::int64_t total);

}  // namespace ui
