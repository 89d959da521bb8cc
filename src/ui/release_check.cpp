// The release row: the latest signed release of the window's channel, checked in the
// background, and the staging menu that switches this session's channel.
#include <fmt/format.h>

#include "config/config.h"
#include "gui/dialog.h"
#include "release/verify.h"
#include "ui/controller.h"

namespace ui {

// Strips a leading "2.0+" and then keeps everything up to the second dot: "2.0+13.1.5" gives
// "13.1" and "13.1" stays "13.1". A string with no dot after the prefix comes back whole, prefix
// included.
std::string shownVersion(const std::string& version) {
  std::string_view rest = version;
  if (rest.starts_with("2.0+")) rest.remove_prefix(4);
  std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos) return version;
  std::size_t next = rest.find('.', dot + 1);
  return std::string(rest.substr(0, next));
}

// Uses decimal gigabytes, so 17,575,936 bytes shows as "0.02 GB".
std::string releaseSizeText(std::int64_t size) { return fmt::format("{:.2f} GB", static_cast<double>(size) / 1e9); }

void creatorController::loadRelease() {
  // A practice session never checks for a release.
  if (practice_) return;
  // Each check takes a new generation, and only the latest check's answer is shown when checks
  // overlap.
  std::uint64_t generation = ++releaseGen_;
  // The channel is copied so that a later chooseChannel cannot change what this check verifies or
  // how it is labelled.
  std::string channel = currentChannel_;
  auto endpoint = config::ReleaseEndpoint(channel);
  view_->releaseInfo->SetText("Checking " + config::ChannelLabel(channel) + " release...");
  view_->releaseSize->SetText("");
  tasks_.Go([this, generation, channel, endpoint] {
    // Runs on a background task. A missing endpoint or key fails here like a failed fetch, so the
    // one "unavailable" message covers all three.
    base::Result<release::Manifest> outcome = [&]() -> base::Result<release::Manifest> {
      auto key = config::Key();
      if (!endpoint) return base::Fail(endpoint.error());
      if (!key) return base::Fail(key.error());
      auto envelope = services_.fetch(windowCtx_, *endpoint);
      if (!envelope) return base::Fail(envelope.error());
      return release::VerifyChannel(*envelope, *key, config::ImageHost(), channel, services_.now());
    }();
    // The result is handed to post rather than applied to the view from the task.
    post([this, generation, channel, outcome = std::move(outcome)] { releaseArrived(generation, channel, outcome); });
  });
}

void creatorController::releaseArrived(std::uint64_t generation, const std::string& channel,
                                       const base::Result<release::Manifest>& outcome) {
  // Drops answers from superseded checks, so switching channels quickly cannot show an older
  // channel's build.
  if (generation != releaseGen_) return;
  ++releaseChecksApplied_;
  if (!outcome) {
    view_->releaseInfo->SetText("Release check unavailable. Check your connection.");
    return;
  }
  view_->releaseInfo->SetText("Build " + shownVersion(outcome->Version) + " / " + config::ChannelLabel(channel));
  view_->releaseSize->SetText(releaseSizeText(outcome->Size));
  view_->content->Refresh();
}

void creatorController::enableStaging() {
  // Refused while an operation runs or the erase confirmation is open. The callback checks both
  // again because either may begin while the dialog is up.
  if (operationActive_.load() || eraseConfirmOpen_) return;
  gui::ShowConfirm(
      "Enable staging builds?",
      "Staging builds are for testing. Production remains the default each time you open the app.",
      [this](bool yes) {
        if (!yes || operationActive_.load() || eraseConfirmOpen_) return;
        // Replaces the release menu with the two channel choices. The choice only lives in
        // currentChannel_ for this session.
        releaseMenu_->Items = {gui::NewMenuItem("Production",
                                                [this] { chooseChannel(std::string(config::kChannelStable)); }),
                               gui::NewMenuItem("Staging",
                                                [this] { chooseChannel(std::string(config::kChannelTesting)); })};
        mainMenu_->Refresh();
      },
      window_);
}

void creatorController::chooseChannel(const std::string& channel) {
  if (operationActive_.load() || eraseConfirmOpen_) return;
  currentChannel_ = channel;
  view_->ResetResult();
  if (!selectedDrive_) {
    // The run's drive is no longer selected: leave no drive on the tile and no
    // Create button that reads as ready but has nothing to write.
    view_->SetDevice(nullptr);
    view_->create->Disable();
  }
  view_->notes->SetText(config::ChannelLabel(channel) + " release");
  // Starts a new check, which also makes any answer still pending for the old channel stale.
  loadRelease();
}

}  // namespace ui
