// The write run: erase confirmation, the busy window, the run task (the worker session
// under the sleep hold, or the practice run), progress, stop and skip, and the result.
#include <condition_variable>
#include <mutex>

#include "base/log.h"
#include "config/config.h"
#include "release/verify.h"
#include "ui/controller.h"
#include "ui/dialogs.h"

namespace ui {

// One slot: a skip request put while one waits is dropped.
struct skipQueue {
  // The signalled flag is never cleared, so after any Put every Wait returns at once.
  std::mutex mu;
  std::condition_variable cv;
  bool signalled = false;

  void Put() {
    std::lock_guard lock(mu);
    signalled = true;
    cv.notify_all();
  }
  // True for a signal; false once ctx has ended.
  bool Wait(const base::Context& ctx) {
    // The callback takes mu before notifying, so a cancellation between the predicate check and
    // the sleep is not missed. The registration lives until Wait returns.
    auto wake = ctx.OnDone([this] {
      std::lock_guard lock(mu);
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return signalled || ctx.Done(); });
    // An ended context gives false even if a signal also arrived.
    return !ctx.Done();
  }
};

void creatorController::createTapped() {
  // With a result showing, the button starts over: the view is reset, the drive is cleared and the
  // drives are scanned again.
  if (showsResult()) {
    view_->ResetResult();
    view_->SetDevice(nullptr);
    scanDrives(true);
    return;
  }
  if (!selectedDrive_ || operationActive_.load() || eraseConfirmOpen_ || scanInFlight_.load()) return;
  // The erase callback captures a copy, so the drive it erases is the one confirmed even if the
  // selection changes meanwhile.
  safety::Device copy = *selectedDrive_;
  eraseConfirmOpen_ = true;
  view_->ConfirmErase(copy, [this, copy](bool erase) { eraseAnswered(erase, copy); });
}

void creatorController::eraseAnswered(bool erase, const safety::Device& drive) {
  eraseConfirmOpen_ = false;
  if (erase) beginWriteRun(drive);
}

void creatorController::beginWriteRun(const safety::Device& drive) {
  safety::Device runDrive = drive;
  bool idle = false;
  // Only one run can begin, even if two confirmations are answered.
  if (!operationActive_.compare_exchange_strong(idle, true)) return;
  std::string channel = currentChannel_;
  // An endpoint error is not reported here; runWorkerSession returns it after the worker has
  // started and the key was read.
  base::Result<std::string> endpoint =
      practice_ ? base::Result<std::string>(std::string()) : config::ReleaseEndpoint(channel);

  view_->SetBusy(true);
  view_->selection->Disable();
  view_->refresh->Disable();
  view_->create->Disable();
  view_->progress->SetValue(0);
  view_->progress->Show();
  view_->status->SetText("Checking the signed Korvale release");

  // The run context derives from the window's, so closing the window cancels the run as well as
  // stop does.
  auto [runCtx, runCancel] = base::WithCancel(windowCtx_);
  runCancel_ = runCancel;
  loggedStage_.clear();
  auto skips = std::make_shared<skipQueue>();
  requestSkip_ = [skips] { skips->Put(); };

  runTasks_.Go([this, runDrive, runCtx, runCancel, endpoint, channel, skips] {
    runTask(runDrive, runCtx, runCancel, endpoint, channel, skips);
  });
}

void creatorController::runTask(const safety::Device& drive, base::Context runCtx, base::CancelFunc runCancel,
                                base::Result<std::string> endpoint, std::string channel,
                                std::shared_ptr<skipQueue> skips) {
  auto progress = [this](std::string_view stage, std::int64_t done, std::int64_t total) {
    reportProgress(stage, done, total);
  };
  base::Error result;
  if (practice_) {
    auto control = std::make_shared<imaging::VerificationControl>();
    runTasks_.Go([runCtx, skips, control] {
      // Skip is called only on a signal. The cancellation at the end of the run wakes this waiter
      // so it can finish.
      if (skips->Wait(runCtx)) (void)control->Skip();
    });
    result = services_.practice(runCtx, services_.practiceDrive, drive, progress, control);
  } else {
    result =
        services_.during(runCtx, [&] { return runWorkerSession(drive, runCtx, runCancel, endpoint, channel, skips); });
  }
  // Ends the run context so the skip listener returns before endRun is posted.
  runCancel();
  post([this, result, drive] { endRun(result, drive); });
}

base::Error creatorController::runWorkerSession(const safety::Device& drive, const base::Context& runCtx,
                                                const base::CancelFunc& runCancel,
                                                const base::Result<std::string>& endpoint, const std::string& channel,
                                                const std::shared_ptr<skipQueue>& skips) {
  auto progress = [this](std::string_view stage, std::int64_t done, std::int64_t total) {
    reportProgress(stage, done, total);
  };
  progress(stageCheckingPermission, 0, 1);
  auto started = services_.startWorker(runCtx, drive, progress);
  if (!started) return started.error();
  std::shared_ptr<writerSession> session = std::move(*started);
  // Closes the session on every return below, including early errors.
  struct closeSession {
    std::shared_ptr<writerSession> session;
    ~closeSession() { session->Close(); }
  } closer{session};
  // Joined with the run task: it ends with the run context at the latest.
  runTasks_.Go([runCtx, runCancel, skips, session] {
    if (!skips->Wait(runCtx)) return;
    // A failed skip cancels the whole run.
    if (base::Error err = session->SkipVerification()) {
      base::Logf("skip verification: {}", err);
      runCancel();
    }
  });

  auto key = config::Key();
  if (!key) return key.error();
  if (!endpoint) return endpoint.error();
  auto envelope = services_.fetch(runCtx, *endpoint);
  if (!envelope) return envelope.error();
  auto manifest = release::VerifyChannel(*envelope, *key, config::ImageHost(), channel, services_.now());
  if (!manifest) return manifest.error();
  post([this, version = manifest->Version, channel] {
    view_->notes->SetText("Korvale " + version + " \u00b7 " + config::ChannelLabel(channel));
  });
  // The drive is checked against the image size before the image is fetched from the cache.
  if (base::Error err = safety::Validate(drive, manifest->Size)) return err;
  auto image = services_.cache->Get(runCtx, *manifest, progress);
  if (!image) return image.error();

  imaging::Request request;
  request.Device = drive;
  request.Confirmed = true;
  request.Image = *image;
  request.Release = *envelope;
  return session->Write(runCtx, request, progress);
}

void creatorController::reportProgress(std::string_view stage, std::int64_t done, std::int64_t total) {
  // The stage is copied into a string because the caller's view may be gone by the time the posted
  // task runs.
  post([this, stage = std::string(stage), done, total] {
    // The support log shows how far a run got, one line per stage.
    if (stage != loggedStage_) {
      loggedStage_ = stage;
      base::Logf("stage: {}", stage);
    }
    // A stop confirmation opened for an earlier stage is closed. This is compared before Update
    // changes lastStage.
    if (stopPopup_ && view_->lastStage != stage) {
      stopPopup_->Hide();
      stopPopup_.reset();
    }
    view_->Update(stage, done, total);
  });
}

void creatorController::endRun(const base::Error& result, const safety::Device& drive) {
  operationActive_.store(false);
  if (stopPopup_) {
    stopPopup_->Hide();
    stopPopup_.reset();
  }
  runCancel_ = {};
  requestSkip_ = nullptr;
  selectedDrive_.reset();
  view_->selection->ClearSelected();
  view_->selection->Enable();
  view_->refresh->Enable();
  // SetResult below enables create again for "try again" or "create another", so this Disable only
  // holds until then.
  view_->create->Disable();
  if (result) base::Logf("operation: {}", result);
  view_->SetDevice(&drive);
  view_->SetResult(result);
  // The support log keeps what the window told the user, not only that the run ended.
  if (view_->complete) {
    base::Logf("result: {}: {}. {}", view_->heading->Text(), view_->completionTitle->Text(),
               view_->completionBody->Text());
  }
}

void creatorController::requestStop() {
  if (!operationActive_.load() || !runCancel_) return;
  if (stopPopup_ && stopPopup_->Visible()) return;
  std::string stage = view_->lastStage;
  // Each confirmation gets a new generation, and the stage is captured so an answer only stops the
  // same stage it was asked in.
  std::uint64_t generation = ++stopGen_;
  stopPopup_ = newStopConfirmation(window_, stage, [this, stage, generation](bool stop) {
    // A late answer from a confirmation already closed by a stage change must not
    // make the controller forget a newer one.
    if (generation == stopGen_) stopPopup_.reset();
    stopAnswered(stop, stage);
  });
  stopPopup_->Show();
}

void creatorController::stopAnswered(bool stop, const std::string& stage) {
  // The run is cancelled only if it is still active and in the stage the confirmation named.
  if (!stop || !operationActive_.load() || !runCancel_ || view_->lastStage != stage) return;
  runCancel_();
  view_->status->SetText("Stopping safely. Wait before removing the USB.");
}

void creatorController::skipTapped() {
  if (!operationActive_.load() || view_->lastStage != imaging::StageVerifying || !requestSkip_) return;
  // Disabling skip makes a second tap a no-op until SetBusy re-enables it.
  view_->skip->Disable();
  requestSkip_();
}

}  // namespace ui
