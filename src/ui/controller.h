// The creator window at work: the controller state that connects the view to the drive
// back end, the release service, the worker and the practice run; every handler of the
// window's widgets and menus; the background tasks and the order of shutdown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/wait_group.h"
#include "device/backend.h"
#include "device/mock.h"
#include "gui/app.h"
#include "gui/menu.h"
#include "gui/popup.h"
#include "gui/window.h"
#include "imaging/engine.h"
#include "power/power.h"
#include "release/cache.h"
#include "release/types.h"
#include "safety/device.h"
#include "ui/clock.h"
#include "ui/creator_view.h"

namespace ui {

inline constexpr const char* kAppID = "com.tarlume.usbcreator";
inline constexpr const char* kWindowTitle = "Tarlume USB Creator";
inline constexpr std::string_view stageCheckingPermission = "Checking USB privacy permission";

// A started worker session as the write run uses it; tests put a fake in its place.
class writerSession {
 public:
  virtual ~writerSession() = default;
  virtual base::Error Write(const base::Context& ctx, const imaging::Request& request,
                            const release::Progress& progress) = 0;
  virtual base::Error SkipVerification() = 0;
  virtual void Close() = 0;
};

// Everything outside the window that the controller calls; realServices gives the real
// ones, tests replace single entries.
struct windowServices {
  Clock* clock = &steadyClock();
  std::shared_ptr<device::Backend> backend;
  // Practice mode only: the simulated drive, also the back end.
  std::shared_ptr<device::Mock> practiceDrive;
  std::shared_ptr<release::SessionCache> cache;
  std::function<base::Result<std::unique_ptr<writerSession>>(const base::Context&, const safety::Device&,
                                                             const release::Progress&)>
      startWorker;
  std::function<base::Error(const base::Context&, const safety::Device&, const release::Progress&)> preflight;
  std::function<base::Result<release::Envelope>(const base::Context&, const std::string&)> fetch;
  std::function<base::Error(const base::Context&, const power::Work&)> during;
  std::function<base::Error(const base::Context&, const std::shared_ptr<device::Mock>&, const safety::Device&,
                            const release::Progress&, std::shared_ptr<imaging::VerificationControl>)>
      practice;
  std::function<release::Time()> now;
};

// The worker, the release service, the sleep hold and the practice run; no back end.
windowServices realServices();

// "%s · %s · %.1f GB [%d]": name, manufacturer, decimal GB, position from 1.
std::string driveLabel(const safety::Device& drive, int position);
// The release row's version: "2.0+13.1.4" shows as "13.1", "2.0+13" as itself.
std::string shownVersion(const std::string& version);
// "%.2f GB" of decimal gigabytes.
std::string releaseSizeText(std::int64_t size);

// Shows the creator window, runs the event loop and returns once the window has closed
// and every task of the window has ended.
void Show(gui::App& app, bool practice);

class creatorController {
 public:
  // `window` is sized and shown by the caller; the controller fills it.
  creatorController(gui::App& app, std::shared_ptr<gui::Window> window, bool practice, windowServices services);
  ~creatorController();
  creatorController(const creatorController&) = delete;
  creatorController& operator=(const creatorController&) = delete;

  // Builds the view, binds every handler, starts the ticker, the release check and the
  // first visible scan.
  void Start();
  // Cancels the window context, waits for every task (the write run included), then
  // disposes of the simulated drive and closes the session cache. Idempotent.
  void Shutdown();

  // Read by tests.
  creatorView& view() { return *view_; }
  const std::shared_ptr<gui::Menu>& releaseMenu() const { return releaseMenu_; }
  bool operationActive() const { return operationActive_.load(); }
  bool scanInFlight() const { return scanInFlight_.load(); }
  bool eraseConfirmOpen() const { return eraseConfirmOpen_; }
  const std::optional<safety::Device>& selectedDrive() const { return selectedDrive_; }
  const std::vector<safety::Device>& eligibleDrives() const { return eligibleDrives_; }
  const std::vector<std::string>& driveLabels() const { return driveLabels_; }
  const std::string& currentChannel() const { return currentChannel_; }
  std::uint64_t scansApplied() const { return scansApplied_; }
  std::uint64_t releaseChecksApplied() const { return releaseChecksApplied_; }
  const std::shared_ptr<gui::PopUp>& stopPopup() const { return stopPopup_; }
  const std::shared_ptr<gui::PopUp>& pickerPopup() const { return pickerPopup_; }
  bool shutDown() const { return shutDown_; }
  // Calls handed to the GUI thread so far: a task's post is known to be queued once this grows.
  std::uint64_t postsQueued() const { return postsQueued_.load(); }

  // The handlers, as the widgets and menus call them (GUI thread).
  void scanDrives(bool show);
  void tileTapped();
  void selectionChanged(const std::string& text);
  void refreshTapped();
  void createTapped();
  void requestStop();
  void skipTapped();
  void checkUSBAccess();
  void enableStaging();
  void chooseChannel(const std::string& channel);
  void closeIntercept();
  void loadRelease();

 private:
  struct scanResult {
    base::Result<std::vector<safety::Device>> drives;
    bool show = false;
  };
  struct scanIndicator {
    bool visible = false;
    Clock::TimePoint since{};
    bool Request(bool show, Clock::TimePoint now);
    Clock::Duration Remaining(Clock::TimePoint now) const;
  };

  // Queues fn for the GUI thread from any thread without waiting; dropped once the
  // controller has shut down.
  void post(std::function<void()> fn) const;
  void revealIndicator(bool show);
  void scanArrived(scanResult result);
  void applyScan(const scanResult& result);
  void showScanFeedback(const std::string& text);
  bool showsResult() const { return view_->failed || view_->complete; }
  void hidePicker();
  void releaseArrived(std::uint64_t generation, const std::string& channel,
                      const base::Result<release::Manifest>& outcome);
  void eraseAnswered(bool erase, const safety::Device& drive);
  void beginWriteRun(const safety::Device& drive);
  void runTask(const safety::Device& drive, base::Context runCtx, base::CancelFunc runCancel,
               base::Result<std::string> endpoint, std::string channel, std::shared_ptr<struct skipQueue> skips);
  base::Error runWorkerSession(const safety::Device& drive, const base::Context& runCtx,
                               const base::CancelFunc& runCancel, const base::Result<std::string>& endpoint,
                               const std::string& channel, const std::shared_ptr<struct skipQueue>& skips);
  void reportProgress(std::string_view stage, std::int64_t done, std::int64_t total);
  void endRun(const base::Error& result, const safety::Device& drive);
  void stopAnswered(bool stop, const std::string& stage);
  void accessChecked(const base::Error& result);

  gui::App& app_;
  std::shared_ptr<gui::Window> window_;
  const bool practice_;
  windowServices services_;
  Clock& clock_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::function<void(std::function<void()>)> poster_;
  mutable std::atomic<std::uint64_t> postsQueued_{0};

  base::Context windowCtx_;
  base::CancelFunc windowCancel_;
  // Scans, their timers, messages, release checks, the ticker and the access check.
  base::WaitGroup tasks_;
  // The write run and its skip watcher: not counted with the others, but joined before
  // shutdown goes on, so nothing posts to the application after the window is gone.
  base::WaitGroup runTasks_;

  std::shared_ptr<creatorView> view_;
  std::shared_ptr<gui::Menu> releaseMenu_;
  std::shared_ptr<gui::MainMenu> mainMenu_;

  std::atomic<bool> operationActive_{false};
  std::atomic<bool> scanInFlight_{false};
  bool eraseConfirmOpen_ = false;
  std::optional<safety::Device> selectedDrive_;
  std::string currentChannel_ = "stable";
  std::uint64_t releaseGen_ = 0;
  std::vector<safety::Device> eligibleDrives_;
  std::vector<std::string> driveLabels_;
  base::CancelFunc runCancel_;
  std::shared_ptr<gui::PopUp> pickerPopup_;
  std::shared_ptr<gui::PopUp> stopPopup_;
  std::uint64_t stopGen_ = 0;
  // The run's latest stage in the support log; each run starts with none.
  std::string loggedStage_;
  std::function<void()> requestSkip_;
  scanIndicator indicator_;
  std::uint64_t feedbackGen_ = 0;
  bool hasScanned_ = false;
  bool scanFailed_ = false;
  std::uint64_t scansApplied_ = 0;
  std::uint64_t releaseChecksApplied_ = 0;
  bool started_ = false;
  bool shutDown_ = false;
};

}  // namespace ui
