// ui::Show: the creator window with the real back ends, from start-up to shutdown.
#include "config/config.h"
#include "device/native.h"
#include "gui/dialog.h"
#include "release/download.h"
#include "ui/assets.h"
#include "ui/controller.h"
#include "ui/practice.h"
#include "ui/theme.h"
#include "worker/session.h"

namespace ui {
namespace {

// Adapts a worker::Session to the writerSession calls the controller makes, forwarding each call
// and owning the session.
class workerSession final : public writerSession {
 public:
  explicit workerSession(std::unique_ptr<worker::Session> session) : session_(std::move(session)) {}
  base::Error Write(const base::Context& ctx, const imaging::Request& request,
                    const release::Progress& progress) override {
    return session_->Write(ctx, request, progress);
  }
  base::Error SkipVerification() override { return session_->SkipVerification(); }
  void Close() override { session_->Close(); }

 private:
  std::unique_ptr<worker::Session> session_;
};

}  // namespace

// Bundles the real back ends as callbacks; the cache, backend and practiceDrive are left for Show
// to fill in.
windowServices realServices() {
  windowServices s;
  s.startWorker = [](const base::Context& ctx, const safety::Device& drive,
                     const release::Progress& progress) -> base::Result<std::unique_ptr<writerSession>> {
    auto session = worker::Start(ctx, drive, progress);
    if (!session) return base::Fail(session.error());
    // A failed start returns the worker's error unchanged.
    return std::make_unique<workerSession>(std::move(*session));
  };
  s.preflight = [](const base::Context& ctx, const safety::Device& drive, const release::Progress& progress) {
    return worker::Preflight(ctx, drive, progress);
  };
  s.fetch = [](const base::Context& ctx, const std::string& url) { return release::Fetch(ctx, url); };
  s.during = [](const base::Context& ctx, const power::Work& work) { return power::During(ctx, work); };
  s.practice = [](const base::Context& ctx, const std::shared_ptr<device::Mock>& mock, const safety::Device& drive,
                  const release::Progress& progress, std::shared_ptr<imaging::VerificationControl> control) {
    return practice(ctx, mock, drive, progress, std::move(control));
  };
  // Wall-clock time at nanosecond precision; the release check passes it to VerifyChannel.
  s.now = [] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); };
  return s;
}

void Show(gui::App& app, bool practice) {
  app.Settings().SetTheme(std::make_shared<brandTheme>());
  LoadBrandFonts();
  app.SetIcon(iconResource());
  auto window = app.NewWindow(kWindowTitle);
  window->Resize(kWindowSize);
  window->CenterOnScreen();
  window->SetIcon(iconResource());

  windowServices services = realServices();
  services.cache = release::NewSessionCache();
  // In practice mode one mock serves both as the discovery backend and as the practice write
  // target.
  if (practice) {
    auto mock = device::NewMock(config::PracticeCheckPause(device::Mock::kCheckPause));
    // If the mock cannot be made, the window shows only the error and the app runs until it is
    // closed. The cache is then closed without a controller ever being made.
    if (!mock) {
      gui::ShowError(mock.error(), window);
      window->Show();
      app.Run();
      (void)services.cache->Close();
      return;
    }
    services.practiceDrive = *mock;
    services.backend = *mock;
  } else {
    services.backend = device::New();
  }
  // The controller starts before the window is shown, and Shutdown runs only after app.Run
  // returns.
  creatorController controller(app, window, practice, std::move(services));
  controller.Start();
  window->Show();
  app.Run();
  controller.Shutdown();
}

}  // namespace ui
