// The creator view's state changes: drive shown, scanning, running, progress reports
// and the outcome of a run.
#include <fmt/format.h>

#include "gui/container.h"
#include "imaging/engine.h"
#include "release/types.h"
#include "ui/creator_view.h"
#include "ui/dialogs.h"
#include "ui/outline.h"
#include "ui/texts.h"

namespace ui {
namespace {

// Decimal units: 1e9 bytes make a GB and 1e6 make an MB.
constexpr double kGB = 1e9;
constexpr double kMB = 1e6;

// With this phase, Update blanks the percentage and marks every step pending, since no index is
// below or equal to -1.
constexpr int kNoPhase = -1;

struct stageLine {
  std::string notes;
  int phase = kNoPhase;
};

// The notes line and the active phase for the five stages the view knows.
stageLine describeStage(std::string_view stage, std::int64_t done, std::int64_t total) {
  // Phase 0 covers the download stages, 1 writing and 2 verifying. For example, writing with done
  // 1.5e9 and total 4e9 gives "1.50 GB of 4.00 GB / Download verified" with phase 1. Other stages
  // get kKeepConnected and no phase.
  const double doneGB = static_cast<double>(done) / kGB, totalGB = static_cast<double>(total) / kGB;
  if (stage == release::StageCheckingCache) return {"Using the downloaded ISO after checking its checksum", 0};
  if (stage == release::StageRetrying) return {"Starting a fresh download. You can still cancel.", 0};
  if (stage == release::StageDownloading) return {downloadAmount(done, total), 0};
  if (stage == imaging::StageWriting) {
    return {fmt::format("{:.2f} GB of {:.2f} GB / Download verified", doneGB, totalGB), 1};
  }
  if (stage == imaging::StageVerifying) {
    return {fmt::format("{:.2f} GB of {:.2f} GB / Checking the written data", doneGB, totalGB), 2};
  }
  return {kKeepConnected, kNoPhase};
}

void setShown(const gui::CanvasObjectPtr& object, bool shown) {
  if (shown) {
    object->Show();
  } else {
    object->Hide();
  }
}

void setEnabled(gui::Disableable& widget, bool enabled) {
  if (enabled) {
    widget.Enable();
  } else {
    widget.Disable();
  }
}

}  // namespace

// Below 1e9 bytes the amount is shown in whole MB, otherwise in GB with two decimals. The width of
// 6 keeps the text from shifting. For example, 250e6 of 3.2e9 gives "   250 MB of 3.20 GB".
std::string downloadAmount(std::int64_t done, std::int64_t total) {
  const double totalGB = static_cast<double>(total) / kGB;
  if (done >= 1'000'000'000) return fmt::format("{:6.2f} GB of {:.2f} GB", static_cast<double>(done) / kGB, totalGB);
  return fmt::format("{:6.0f} MB of {:.2f} GB", static_cast<double>(done) / kMB, totalGB);
}

void creatorView::SetDevice(const ::safety::Device* drive) {
  tile->SetDevice(drive ? std::optional<::safety::Device>(*drive) : std::nullopt);
  setShown(details, drive != nullptr);
  // Open details must describe the drive on the tile: a previous drive's path and
  // serial beside it would name the wrong disk. The details text is the second object
  // of detailsBox, a label in its theme override.
  auto box = std::dynamic_pointer_cast<gui::Container>(detailsBox);
  // Closed details are left alone; only an open second object of exactly two is updated.
  if (!box || box->GetObjects().size() != 2 || !box->GetObjects()[1]->Visible()) return;
  auto wrapper = std::dynamic_pointer_cast<gui::Container>(box->GetObjects()[1]);
  auto text = wrapper && !wrapper->GetObjects().empty()
                  ? std::dynamic_pointer_cast<gui::Label>(wrapper->GetObjects()[0])
                  : nullptr;
  // Without a drive, the open details are closed. With one, the text is replaced only when the
  // wrapper's first object is a Label.
  if (!drive) {
    box->GetObjects()[1]->Hide();
  } else if (text) {
    text->SetText(driveDetailsText(*drive));
  }
}

void creatorView::SetScanning(bool scanning) {
  tile->scanning = scanning;
  tile->Refresh();
  // A scan disables refresh, the tile and create. Ending it re-enables refresh and the tile but
  // not create.
  if (scanning) {
    refresh->SetText(kScanning);
    refresh->SetIcon(nullptr);
    refresh->Disable();
    scanSpinner->Show();
    scanSpinner->Start();
    tile->Disable();
    create->Disable();
    scanFeedback->SetText(kCheckingDrives);
  } else {
    scanSpinner->Stop();
    scanSpinner->Hide();
    refresh->SetText(kRefresh);
    refresh->SetIcon(outlineIcon("refresh.svg"));
    refresh->Enable();
    tile->Enable();
  }
  content->Refresh();
}

void creatorView::SetBusy(bool running) {
  busy = running;
  // Every call hides and re-enables skip, so a skip disabled by an earlier tap is usable when
  // Update next shows it.
  skip->Hide();
  skip->Enable();
  setEnabled(*tile, !running);
  setShown(createBox, !running);
  setShown(cancelBox, running);
  setShown(safety, !running);
  setShown(detailsBox, !running);
  if (running) {
    progress->Show();
    progressBox->Show();
    errorBox->Hide();
    heading->SetText(kBusyHeading);
    intro->SetText(kBusyIntro);
    column->ScrollToTop();
    column->KeepInView(progressBox);
  } else {
    // Releases the progress box that the busy state kept in view.
    column->KeepInView(nullptr);
  }
  content->Refresh();
}

void creatorView::Update(std::string_view stage, std::int64_t done, std::int64_t total) {
  // Computed before lastStage is overwritten.
  const bool changed = stage != lastStage;
  lastStage = std::string(stage);
  setShown(skip, stage == imaging::StageVerifying);
  status->SetText(std::string(stage));
  // A zero total leaves the previous bar and percentage as they were.
  if (total > 0) {
    progress->SetValue(static_cast<double>(done) / static_cast<double>(total));
    percent->SetText(fmt::format("{:.0f}%", 100.0 * static_cast<double>(done) / static_cast<double>(total)));
  }

  auto line = describeStage(stage, done, total);
  notes->SetText(line.notes);
  if (line.phase == kNoPhase) percent->SetText("");
  for (int i = 0; i < static_cast<int>(steps.size()); ++i) {
    // For example, phase 1 marks step 0 done, step 1 active and step 2 pending.
    steps[i]->SetState(i < line.phase ? phaseStep::kDone : i == line.phase ? phaseStep::kActive : phaseStep::kPending);
  }
  // Writing and verifying both count, so from phase 1 on the button offers kStop.
  const bool writing = line.phase > 0;
  actionNote->SetText(writing ? kKeepConnected : kStopBeforeWriting);
  cancel->SetText(writing ? kStop : kCancel);
  // Scrolling only on a stage change keeps frequent progress reports from pulling the column back.
  if (!changed) return;
  // Each stage brings the running step's line and its link back into view, on a small
  // screen too, even after the user scrolled away from them.
  column->KeepInView(progressBox);
  content->Refresh();
}

void creatorView::SetResult(const base::Error& outcome) {
  SetBusy(false);
  // A skipped verification counts as complete rather than as a failure, and an empty outcome is a
  // success.
  const bool skipped = outcome && base::Is(outcome, imaging::ErrVerificationSkipped);
  const bool failure = outcome && !skipped;
  complete = !failure;
  failed = failure;

  progressBox->Hide();
  heading->SetText(kHeading);
  intro->SetText(kIntro);
  if (failure) {
    errorText->SetText(outcome.message());
    errorBox->Show();
    create->SetText(kTryAgain);
    create->Enable();
    content->Refresh();
    return;
  }

  heading->SetText("USB created successfully");
  intro->SetText("Your Korvale installation USB is ready.");
  completionIcon->Resource = outlineIcon("success.svg");
  completionIcon->Refresh();
  completionTitle->SetText(kVerifiedEjected);
  completionBody->SetText(kRemoveNow);
  // These practice texts override the success texts, and the skipped texts below override both, so
  // the order of these blocks decides what is shown.
  if (dry) {
    heading->SetText("Practice completed successfully");
    completionTitle->SetText("Practice image verified");
    completionBody->SetText("No physical USB was changed.");
  }
  errorBox->Hide();
  driveForm->Hide();
  completionBox->Show();
  stepsRow->Hide();
  for (auto& step : steps) step->SetState(phaseStep::kDone);
  create->SetText(kCreateAnother);
  create->Enable();
  footer->SetText(kVerifiedEjected);
  if (skipped) {
    heading->SetText("USB written");
    intro->SetText("Writing finished. USB verification was skipped.");
    completionTitle->SetText("Verification skipped");
    completionBody->SetText("The USB has been released. Its contents were not checked by reading them back.");
    completionIcon->Resource = outlineIcon("alert.svg");
    completionIcon->Refresh();
    footer->SetText("USB written. Verification skipped.");
  }
  content->Refresh();
}

void creatorView::ResetResult() {
  complete = false;
  failed = false;
  completionBox->Hide();
  driveForm->Show();
  errorBox->Hide();
  stepsRow->Show();
  safety->Show();
  footer->SetText(kFooter);
  heading->SetText(kHeading);
  intro->SetText(kIntro);
  create->SetText(kCreate);
  content->Refresh();
}

void creatorView::ConfirmErase(::safety::Device drive, std::function<void(bool)> onChoice) {
  auto owner = window.lock();
  if (!owner) return;
  // If the window is gone, nothing is shown and onChoice is dropped without being called.
  if (auto confirmation = newEraseConfirmation(owner, std::move(drive), std::move(onChoice))) confirmation->Show();
}

}  // namespace ui
