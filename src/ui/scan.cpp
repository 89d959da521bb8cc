// Drive scan and selection: discovery on a background task, the scanning indicator's
// minimum time, the transient count message, and the selection kept across rescans.
#include <fmt/format.h>

#include "base/log.h"
#include "ui/controller.h"
#include "ui/drive_picker.h"

namespace ui {

using namespace std::chrono_literals;

namespace {
constexpr auto kScanLimit = 15s;
constexpr auto kIndicatorMinimum = 1200ms;
constexpr auto kFeedbackTime = 4s;
}  // namespace

// Produces a label like "Name · Maker · 16.0 GB [2]" for a 16,000,000,000-byte drive in second
// place. Positions are 1-based, so labels differ even between identical drives, and
// selectionChanged relies on this to find the drive.
std::string driveLabel(const safety::Device& drive, int position) {
  return fmt::format("{} \u00b7 {} \u00b7 {:.1f} GB [{}]", drive.Name, drive.Manufacturer,
                     static_cast<double>(drive.Capacity) / 1e9, position);
}

// Returns true only when it turns the indicator on from hidden, and records when that happened; a
// hide request or a repeated show changes nothing.
bool creatorController::scanIndicator::Request(bool show, Clock::TimePoint now) {
  if (!show || visible) return false;
  visible = true;
  since = now;
  return true;
}

Clock::Duration creatorController::scanIndicator::Remaining(Clock::TimePoint now) const {
  if (!visible) return Clock::Duration::zero();
  // Keeps the indicator up for at least 1.2 s: shown at 0 and finished at 0.5 s leaves 700 ms to
  // wait, while anything past 1.2 s leaves zero.
  Clock::Duration left = std::chrono::duration_cast<Clock::Duration>(kIndicatorMinimum) - (now - since);
  return left > Clock::Duration::zero() ? left : Clock::Duration::zero();
}

void creatorController::hidePicker() {
  if (pickerPopup_) pickerPopup_->Hide();
}

void creatorController::revealIndicator(bool show) {
  if (!indicator_.Request(show, clock_.Now())) return;
  hidePicker();
  // Bumping feedbackGen_ makes any pending feedback-clearing timer skip, so it cannot blank a
  // message shown later.
  ++feedbackGen_;
  view_->SetScanning(true);
}

void creatorController::scanDrives(bool show) {
  if (shutDown_ || operationActive_.load() || eraseConfirmOpen_ || showsResult()) return;
  bool idle = false;
  // Only the caller that flips the flag from false to true starts a discovery; applyScan clears
  // the flag again.
  if (!scanInFlight_.compare_exchange_strong(idle, true)) {
    // Joins the running discovery; no second one starts.
    revealIndicator(show);
    return;
  }
  // Reset so that the minimum display time counts from this discovery, not an earlier one.
  indicator_ = {};
  revealIndicator(show);
  // Discovery is bounded by a 15 s deadline from now.
  Clock::TimePoint deadline = clock_.Now() + kScanLimit;
  tasks_.Go([this, show, deadline] {
    auto [ctx, cancel] = clock_.WithDeadline(windowCtx_, deadline);
    auto drives = services_.backend->Discover(ctx);
    // Releases the deadline context as soon as Discover returns.
    cancel();
    post([this, result = scanResult{std::move(drives), show}]() mutable { scanArrived(std::move(result)); });
  });
}

void creatorController::scanArrived(scanResult result) {
  // If the indicator has been visible for less than 1.2 s, the result is held on a background task
  // until then.
  Clock::Duration wait = indicator_.Remaining(clock_.Now());
  if (wait <= Clock::Duration::zero()) {
    applyScan(result);
    return;
  }
  Clock::TimePoint until = clock_.Now() + wait;
  tasks_.Go([this, until, result = std::move(result)]() mutable {
    // A false return ends the task without applying the result.
    if (!clock_.SleepUntil(windowCtx_, until)) return;
    post([this, result = std::move(result)] { applyScan(result); });
  });
}

void creatorController::applyScan(const scanResult& result) {
  // Clears scanInFlight_ on every return below, including the early ones, so the next scanDrives
  // can start a discovery.
  struct clearInFlight {
    std::atomic<bool>& flag;
    ~clearInFlight() { flag.store(false); }
  } clear{scanInFlight_};
  if (windowCtx_.Done()) return;
  if (indicator_.visible) view_->SetScanning(false);
  // While a write runs or the erase confirmation is open, a result only hides the indicator.
  if (operationActive_.load() || eraseConfirmOpen_) return;
  ++scansApplied_;

  // On a failed discovery, the list, labels, selection, tile and Create button are all cleared, so
  // nothing stale stays choosable.
  if (!result.drives) {
    const base::Error& err = result.drives.error();
    base::Logf("discovery: {}", err);
    scanFailed_ = true;
    eligibleDrives_.clear();
    driveLabels_.clear();
    view_->selection->SetOptions({});
    hidePicker();
    view_->SetDevice(nullptr);
    showScanFeedback("Could not check USB drives. Try Refresh again.");
    selectedDrive_.reset();
    view_->selection->ClearSelected();
    view_->create->Disable();
    view_->errorText->SetText("Could not check your USB drives. Reconnect the drive and choose Refresh. " +
                              err.message());
    view_->errorBox->Show();
    view_->content->Refresh();
    return;
  }

  std::vector<safety::Device> eligible;
  for (const auto& drive : *result.drives) {
    // Drives that fail safety::Validate are dropped, and they are logged only on scans the user
    // asked to see.
    if (base::Error err = safety::Validate(drive, 0)) {
      if (result.show) base::Logf("USB excluded: {}: {}", drive.Name, err);
      continue;
    }
    eligible.push_back(drive);
  }

  // A scan counts as changed on the first scan, after a failed one, or when the eligible list
  // differs.
  bool changed = !hasScanned_ || scanFailed_ || eligible != eligibleDrives_;
  hasScanned_ = true;
  scanFailed_ = false;

  // Redrawn only when its look changes: a silent scan every two seconds must not
  // cost a frame each time.
  if (view_->tile->empty != eligible.empty()) {
    view_->tile->empty = eligible.empty();
    view_->tile->Refresh();
  }

  // The count message appears only when the indicator was up or the list changed, so silent
  // rescans that find the same drives stay quiet.
  if (indicator_.visible || changed) {
    if (eligible.empty()) {
      showScanFeedback("No USB drives found. Connect a drive and try again.");
    } else if (eligible.size() == 1) {
      showScanFeedback("1 USB drive found");
    } else {
      showScanFeedback(fmt::format("{} USB drives found", eligible.size()));
    }
  }

  if (!changed) {
    // With an unchanged list, a kept selection re-enables Create.
    if (selectedDrive_) view_->create->Enable();
    return;
  }

  // Remembered so that the picker can be reopened over the new list at the end.
  bool pickerWasVisible = pickerPopup_ && pickerPopup_->Visible();
  hidePicker();

  std::string toSelect;
  if (selectedDrive_) {
    // The selected drive is found again and its new position rebuilds its label, because positions
    // shift: [2] becomes [1] when the first drive is removed.
    auto found = safety::Find(eligible, *selectedDrive_, 0);
    if (found) {
      for (std::size_t i = 0; i < eligible.size(); ++i) {
        if (eligible[i].Identity == found->Identity) {
          toSelect = driveLabel(eligible[i], static_cast<int>(i) + 1);
          break;
        }
      }
    }
    // If the selected drive is gone, the selection is dropped.
    if (toSelect.empty()) selectedDrive_.reset();
  }

  eligibleDrives_ = std::move(eligible);
  driveLabels_.clear();
  for (std::size_t i = 0; i < eligibleDrives_.size(); ++i) {
    driveLabels_.push_back(driveLabel(eligibleDrives_[i], static_cast<int>(i) + 1));
  }
  view_->selection->SetOptions(driveLabels_);
  view_->selection->Refresh();

  if (!toSelect.empty()) {
    view_->selection->SetSelected(toSelect);
  } else {
    view_->selection->ClearSelected();
    view_->SetDevice(nullptr);
    view_->create->Disable();
  }

  if (eligibleDrives_.empty()) {
    view_->errorText->SetText("Connect a USB drive. We recommend 8 GB or larger.");
    view_->errorBox->Show();
    view_->status->SetText("No eligible USB drive found. Connect an empty USB drive. We recommend 8 GB or larger.");
  } else if (!selectedDrive_) {
    if (view_->create->Text() == "Create installation USB") view_->errorBox->Hide();
    view_->status->SetText("Choose the USB drive you want to use.");
  } else {
    view_->status->SetText("Your USB drive is ready to prepare.");
  }

  // Reopens the picker the user had open, now showing the new list.
  if (pickerWasVisible && !eligibleDrives_.empty()) tileTapped();
  view_->content->Refresh();
}

void creatorController::showScanFeedback(const std::string& text) {
  // Only the newest message is cleared. If one is shown at 0 s and another at 2 s, the first timer
  // fires at 4 s, sees a newer generation and does nothing; the second clears at 6 s.
  std::uint64_t generation = ++feedbackGen_;
  view_->scanFeedback->SetText(text);
  Clock::TimePoint until = clock_.Now() + kFeedbackTime;
  tasks_.Go([this, generation, until] {
    if (!clock_.SleepUntil(windowCtx_, until)) return;
    post([this, generation] {
      if (feedbackGen_ == generation) view_->scanFeedback->SetText("");
    });
  });
}

void creatorController::tileTapped() {
  // With no drives, a tap rescans (first clearing a failed result) instead of opening an empty
  // picker.
  if (eligibleDrives_.empty()) {
    if (view_->failed) view_->ResetResult();
    scanDrives(true);
    return;
  }
  hidePicker();
  pickerPopup_ =
      showDrivePicker(window_, view_->tile, eligibleDrives_, driveLabels_, selectedDrive_ ? &*selectedDrive_ : nullptr,
                      [this](const std::string& label) { view_->selection->SetSelected(label); });
}

void creatorController::selectionChanged(const std::string& text) {
  selectedDrive_.reset();
  view_->SetDevice(nullptr);
  view_->create->Disable();
  // Matches the label by index in both lists, staying within the shorter one.
  for (std::size_t i = 0; i < driveLabels_.size() && i < eligibleDrives_.size(); ++i) {
    if (driveLabels_[i] != text) continue;
    safety::Device copy = eligibleDrives_[i];
    // A copy that now fails validation is skipped, which leaves nothing selected and Create
    // disabled.
    if (safety::Validate(copy, 0)) continue;
    selectedDrive_ = copy;
    view_->SetDevice(&*selectedDrive_);
    view_->ResetResult();
    view_->create->Enable();
  }
}

void creatorController::refreshTapped() {
  // scanDrives refuses while a result is shown, so the result is cleared first for the rescan to
  // run.
  if (showsResult()) {
    view_->ResetResult();
    view_->SetDevice(nullptr);
  }
  scanDrives(true);
}

}  // namespace ui
