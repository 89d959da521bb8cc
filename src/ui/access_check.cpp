// The USB access check: starts the worker for the selected drive and ends the session
// after its read-only check; nothing is written.
#include "gui/dialog.h"
#include "ui/controller.h"

namespace ui {

namespace {
constexpr const char* kAccessTitle = "USB access";
}  // namespace

void creatorController::checkUSBAccess() {
  // The erase confirmation is modal and blocks the menu; this holds for any caller.
  if (eraseConfirmOpen_) return;
  if (!selectedDrive_ || scanInFlight_.load()) {
    gui::ShowInformation(kAccessTitle, "Select a USB drive first.", window_);
    return;
  }
  bool idle = false;
  if (!operationActive_.compare_exchange_strong(idle, true)) return;
  safety::Device drive = *selectedDrive_;
  view_->tile->Disable();
  view_->create->Disable();
  view_->refresh->Disable();
  tasks_.Go([this, drive] {
    base::Error result = services_.preflight(windowCtx_, drive, [](std::string_view, std::int64_t, std::int64_t) {});
    post([this, result] { accessChecked(result); });
  });
}

void creatorController::accessChecked(const base::Error& result) {
  operationActive_.store(false);
  view_->tile->Enable();
  view_->refresh->Enable();
  // The selection may have been cleared meanwhile; Create must not read as ready then.
  if (selectedDrive_) view_->create->Enable();
  if (result) {
    gui::ShowError(result, window_);
    return;
  }
  gui::ShowInformation(kAccessTitle, "The temporary writer can access the selected USB. No data was written or erased.",
                       window_);
}

}  // namespace ui
