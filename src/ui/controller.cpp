#include "ui/controller.h"

namespace ui {

using namespace std::chrono_literals;

creatorController::creatorController(gui::App& app, std::shared_ptr<gui::Window> window, bool practice,
                                     windowServices services)
    : app_(app), window_(std::move(window)), practice_(practice), services_(std::move(services)),
      clock_(*services_.clock), windowCtx_(base::Context::Background()) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  windowCtx_ = ctx;
  windowCancel_ = cancel;
  // The single way from a background task to the GUI thread. The handle outlives the
  // application safely; posts made after shutdown find the token gone and do nothing.
  poster_ = [poster = app_.Poster(), alive = std::weak_ptr<int>(alive_)](std::function<void()> fn) {
    poster.Post([alive, fn = std::move(fn)] {
      if (!alive.expired()) fn();
    });
  };
}

creatorController::~creatorController() { Shutdown(); }

void creatorController::post(std::function<void()> fn) const {
  poster_(std::move(fn));
  ++postsQueued_;
}

void creatorController::Start() {
  if (started_) return;
  started_ = true;
  view_ = newCreatorView(window_, practice_);

  releaseMenu_ =
      gui::NewMenu("Release", {gui::NewMenuItem("Enable staging selection...", [this] { enableStaging(); })});
  auto usbMenu = gui::NewMenu("USB", {gui::NewMenuItem("Check selected USB access", [this] { checkUSBAccess(); })});
  mainMenu_ = gui::NewMainMenu({usbMenu, releaseMenu_});
  window_->SetMainMenu(mainMenu_);

  view_->tile->OnTapped = [this] { tileTapped(); };
  view_->selection->OnChanged = [this](const std::string& text) { selectionChanged(text); };
  view_->create->OnTapped = [this] { createTapped(); };
  view_->refresh->OnTapped = [this] { refreshTapped(); };

  loadRelease();

  view_->cancel->OnTapped = [this] { requestStop(); };
  view_->skip->OnTapped = [this] { skipTapped(); };
  window_->SetContent(view_->content);
  window_->SetCloseIntercept([this] { closeIntercept(); });

  // Ticks are counted from one start, so a slow scan does not shift the ones after it.
  Clock::TimePoint first = clock_.Now() + 2s;
  tasks_.Go([this, first] {
    for (Clock::TimePoint next = first; clock_.SleepUntil(windowCtx_, next); next += 2s) {
      post([this] { scanDrives(false); });
    }
  });

  scanDrives(true);
}

void creatorController::closeIntercept() {
  if (operationActive_.load()) {
    requestStop();
    return;
  }
  windowCancel_();
  window_->SetCloseIntercept(nullptr);
  window_->Close();
}

void creatorController::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  windowCancel_();
  // Every counted task first: a scan still in flight uses the back end, which may be
  // the simulated drive disposed below.
  tasks_.Wait();
  // The write run is not counted, but it posts to the application: it must end before
  // the window (and then the application) goes away. The window context is its parent,
  // so it is already being stopped.
  runTasks_.Wait();
  if (services_.practiceDrive) (void)services_.practiceDrive->Dispose();
  if (services_.cache) (void)services_.cache->Close();
  alive_.reset();
  // The window's handlers reach this controller: the window goes with it.
  if (window_ && !window_->Closed()) {
    window_->SetCloseIntercept(nullptr);
    window_->Close();
  }
}

}  // namespace ui
