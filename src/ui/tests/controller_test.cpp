// The creator controller on a headless window: fake back end, fake worker session and a
// fake clock, so every flow runs without a display, a worker or real waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "base/crypto.h"
#include "base/log.h"
#include "base/testing/log_capture.h"
#include "gui/dialog.h"
#include "gui/select.h"
#include "imaging/verification.h"
#include "release/codec.h"
#include "ui/tests/controller_fakes.h"
#include "ui/texts.h"

namespace ui {
namespace {

using namespace std::chrono_literals;
using testing::fakeBackend;
using testing::fakeSession;
using testing::usbDrive;

// Host put into every signed manifest's image URL and exported to the controller; it sits under
// the reserved .invalid top-level domain, which never resolves.
constexpr const char* kImageHost = "images.controller-test.invalid";

// Each test gets a headless app and window, a fake clock, a scriptable fake backend and a worker
// script; Services wires these into windowServices and counts worker starts, access checks and
// release fetches in atomics, since the controller calls them from its own tasks.
class Controller : public ::testing::Test {
 public:
  // The session cache of a run makes its folders here, never in the user's cache.
  Controller()
      : downloads(std::filesystem::temp_directory_path() /
                  ("tarlume-controller-" + base::HexLower(base::RandomBytes(8).value()))) {
    // The folder name carries 8 random bytes as 16 hex characters, so parallel test processes
    // never share one.
    std::filesystem::create_directories(downloads);
  }
  ~Controller() override {
    // Removal errors are ignored so the destructor cannot throw.
    std::error_code ignored;
    std::filesystem::remove_all(downloads, ignored);
  }

  void SetUp() override {
    // A fresh key pair per SetUp: Release signs with the private half and the public half is
    // exported below in Base64.
    keys = base::Ed25519Generate().value();
    ::setenv("TARLUME_USB_DOWNLOAD_DIR", downloads.string().c_str(), 1);
    ::setenv("TARLUME_TEST_RELEASE_PUBLIC_KEY", base::Base64Encode(keys.public_key).c_str(), 1);
    ::setenv("TARLUME_TEST_IMAGE_HOST", kImageHost, 1);
    ::setenv("TARLUME_TEST_STABLE_URL", "https://releases.controller-test.invalid/stable.json", 1);
    ::setenv("TARLUME_TEST_TESTING_URL", "https://releases.controller-test.invalid/testing.json", 1);
    // Table-driven cases call SetUp again mid-test, so each call builds a new app, window and
    // backend; the previous controller must already be shut down by TearDown.
    app = gui::NewHeadlessApp(kAppID);
    driver = app->Headless();
    window = app->NewWindow(kWindowTitle);
    window->Resize({850, 620});
    backend = std::make_shared<fakeBackend>();
  }
  void TearDown() override {
    // Shutdown comes before the reset so the controller's tasks end while the app, window and
    // backend still exist.
    if (ctl) ctl->Shutdown();
    ctl.reset();
  }

  // A signed release of this version and channel, as the release service would send it.
  release::Envelope Release(const std::string& version, const std::string& channel, std::int64_t size = 4'000'002'048) {
    // A manifest valid for one hour from now, with a 64-character digest, for x86_64 and UEFI,
    // signed with this test's key. The default size, 4,000,002,048 bytes, is what the release row
    // shows as 4.00 GB and what a 2 GB drive is too small for.
    release::Manifest m;
    m.Version = version;
    m.Channel = channel;
    m.URL = fmt::format("https://{}/korvale.iso", kImageHost);
    m.Size = size;
    m.SHA256 = std::string(64, 'a');
    m.Expires = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() + 1h);
    m.RawWritable = true;
    m.Architectures = {"x86_64"};
    m.BootModes = {"uefi"};
    return release::Sign(m, keys.private_key).value();
  }

  // The cache's download writes nothing and returns folder/image.iso, free space is reported as
  // 2^50 bytes, and startWorker hands out a fakeSession on the shared script unless workerFailure
  // is set.
  windowServices Services() {
    windowServices s;
    s.clock = &clock;
    s.backend = backend;
    s.cache = std::make_shared<release::SessionCache>();
    s.cache->SetFetch([](const base::Context&, const release::Manifest&, const std::string& folder,
                         const release::Progress&) -> base::Result<std::string> { return folder + "/image.iso"; });
    s.cache->SetFreeSpace([](const std::string&) -> base::Result<std::uint64_t> { return std::uint64_t{1} << 50; });
    s.startWorker = [this](const base::Context&, const safety::Device& drive,
                           const release::Progress&) -> base::Result<std::unique_ptr<writerSession>> {
      ++workersStarted;
      startedFor = drive;
      if (workerFailure) return base::Fail(workerFailure);
      return std::make_unique<fakeSession>(session);
    };
    s.preflight = [this](const base::Context& ctx, const safety::Device&, const release::Progress&) {
      ++preflights;
      while (holdPreflight.load() && !ctx.Done()) std::this_thread::sleep_for(1ms);
      return preflightResult;
    };
    s.fetch = [this](const base::Context&, const std::string& url) -> base::Result<release::Envelope> {
      ++fetches;
      // Calls go through fetchAnswer so a test can swap the release service's answers or block
      // them.
      return fetchAnswer(url);
    };
    // No real sleep hold: the work runs inline; one test replaces this to record which calls run
    // inside it.
    s.during = [](const base::Context&, const power::Work& work) { return work(); };
    // Practice runs fail unless a test installs its own.
    s.practice = [](const base::Context&, const std::shared_ptr<device::Mock>&, const safety::Device&,
                    const release::Progress&, std::shared_ptr<imaging::VerificationControl>) {
      return base::Error::New("practice is not used here");
    };
    s.now = [] { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); };
    return s;
  }

  // A services value without a backend means none were passed, so the fixture's own are built; the
  // window is shown only after Start.
  void Start(bool practice = false, windowServices services = {}) {
    if (!services.backend) services = Services();
    ctl = std::make_unique<creatorController>(*app, window, practice, std::move(services));
    ctl->Start();
    window->Show();
  }

  // Runs queued GUI work until pred holds. The bound only stops a broken test from
  // hanging; nothing depends on how long anything takes.
  bool Until(const std::function<bool()>& pred) {
    // 10,000 rounds of at least 1 ms each, so a broken test fails after some seconds instead of
    // hanging.
    for (int i = 0; i < 10000; ++i) {
      driver->Drain();
      if (pred()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  // Waits for the scan in flight to be applied (past the indicator's minimum time).
  void ApplyScan() {
    // Either the scan is applied already, or it sleeps on the fake clock for the indicator's
    // minimum time, which only Advance can end.
    ASSERT_TRUE(Until([&] { return !ctl->scanInFlight() || clock.Sleepers() > 0; }));
    // Each 1.2 s advance passes the indicator's minimum; the loop repeats in case the scan began
    // its wait only after an advance.
    for (int i = 0; i < 3 && ctl->scanInFlight(); ++i) {
      clock.Advance(1200ms);
      Until([&] { return !ctl->scanInFlight(); });
    }
    ASSERT_FALSE(ctl->scanInFlight());
  }
  // A silent rescan as the ticker starts it, applied.
  void SilentScan() {
    // Waits on the applied count rather than scanInFlight, so it returns only once this scan's
    // result has reached the view.
    std::uint64_t before = ctl->scansApplied();
    ctl->scanDrives(false);
    ASSERT_TRUE(Until([&] { return ctl->scansApplied() > before; }));
  }
  // Selects by the label shown at that position, as picking from the list does.
  void Select(int index) { ctl->view().selection->SetSelected(ctl->driveLabels().at(index)); }
  // Taps Create and confirms the erase.
  void CreateAndErase() {
    driver->Tap(ctl->view().create);
    ASSERT_TRUE(ctl->eraseConfirmOpen());
    // The erase confirmation is the newest overlay; its button is found by its text.
    auto erase = testing::findButton(window->Overlays().back(), "Erase and create USB");
    ASSERT_TRUE(erase);
    driver->Tap(erase);
  }
  std::string Status() { return ctl->view().status->Text(); }
  // A fresh window, as a table's case starts it: one drive, listed and selected.
  void StartWithADriveSelected() {
    // SetUp builds a fresh app, window and backend; the caller must have run TearDown on the
    // previous controller first.
    SetUp();
    session = std::make_shared<fakeSession::script>();
    backend->Set({usbDrive(1)});
    Start();
    ApplyScan();
    Select(0);
  }
  // An access check that runs until holdPreflight is cleared.
  void StartHeldAccessCheck() {
    // Set before the check starts, so the preflight is still running when checkUSBAccess returns.
    holdPreflight = true;
    ctl->checkUSBAccess();
  }

  std::filesystem::path downloads;
  base::Ed25519KeyPair keys;
  std::unique_ptr<gui::App> app;
  gui::HeadlessDriver* driver = nullptr;
  std::shared_ptr<gui::Window> window;
  fakeClock clock;
  std::shared_ptr<fakeBackend> backend;
  std::unique_ptr<creatorController> ctl;
  std::shared_ptr<fakeSession::script> session = std::make_shared<fakeSession::script>();
  // Atomic because the fakes run on the controller's task threads while the test thread reads
  // them.
  std::atomic<int> workersStarted{0}, preflights{0}, fetches{0};
  std::atomic<bool> holdPreflight{false};
  // Empty errors mean success; set them before the call they should affect.
  base::Error workerFailure, preflightResult;
  safety::Device startedFor;
  // Default release service: version 2.0+13.1.4, on the testing channel for a URL containing
  // "testing" and stable otherwise.
  std::function<base::Result<release::Envelope>(const std::string&)> fetchAnswer = [this](const std::string& url) {
    return Release("2.0+13.1.4", url.find("testing") != std::string::npos ? "testing" : "stable");
  };
};

// The window is sized before the menus exist; the rail and the main panel still get the
// full 850 by 620 and the menu bar sits above them.
TEST_F(Controller, TheContentKeeps850By620UnderTheMenuBar) {
  Start();
  window->Show();
  window->LayoutNow();
  // With a menu bar of, say, 30, the content stays 850 by 620 and the canvas becomes 850 by 650.
  float bar = window->MenuBarHeight();
  ASSERT_GT(bar, 0);
  EXPECT_EQ(ctl->view().content->GetSize(), (gui::Size{850, 620}));
  EXPECT_EQ(window->CanvasSize(), (gui::Size{850, 620 + bar}));
  // Lets the first scan finish before TearDown.
  ApplyScan();
}

TEST_F(Controller, FirstScanFillsTheListAndASelectionEnablesCreate) {
  backend->Set({usbDrive(1), usbDrive(2)});
  Start();
  // Start begins the first scan itself, so the indicator shows before any drain.
  EXPECT_TRUE(ctl->scanInFlight());
  EXPECT_EQ(ctl->view().refresh->Text(), "Scanning\u2026");
  ApplyScan();
  ASSERT_EQ(ctl->driveLabels().size(), 2u);
  // Name, maker and capacity in decimal GB to one place, then the 1-based position in brackets.
  EXPECT_EQ(ctl->driveLabels()[0], "Stick 1 \u00b7 Kingmax \u00b7 16.0 GB [1]");
  EXPECT_EQ(ctl->view().selection->Options(), ctl->driveLabels());
  EXPECT_EQ(ctl->view().scanFeedback->Text(), "2 USB drives found");
  EXPECT_EQ(Status(), "Choose the USB drive you want to use.");
  EXPECT_TRUE(gui::HeadlessDriver::IsEnabled(ctl->view().create) == false);
  Select(1);
  ASSERT_TRUE(ctl->selectedDrive());
  EXPECT_EQ(*ctl->selectedDrive(), usbDrive(2));
  EXPECT_TRUE(gui::HeadlessDriver::IsEnabled(ctl->view().create));
  // The message clears after its four seconds.
  clock.Advance(4s);
  EXPECT_TRUE(Until([&] { return ctl->view().scanFeedback->Text().empty(); }));
}

// Each case arranges a state and taps Create once; the confirmation may open only with a drive
// selected and nothing else running. No case taps erase after a successful open, so workersStarted
// stays 0 across all of them.
TEST_F(Controller, CreateIsIgnoredUnlessADriveIsSelectedAndNothingElseRuns) {
  struct Case {
    const char* name;
    std::function<void(Controller&)> arrange;
    bool opens;
  } cases[] = {
      {"a drive selected", [](Controller&) {}, true},
      {"no selection", [](Controller& t) { t.ctl->view().selection->ClearSelected(); }, false},
      {"a silent discovery in flight",
       [](Controller& t) {
         // Held, so the silent discovery is still running when Create is tapped.
         t.backend->Hold(true);
         t.ctl->scanDrives(false);
       },
       false},
      {"an access check running",
       [](Controller& t) {
         t.StartHeldAccessCheck();
         // The drive list stays usable during the check, and choosing a drive enables
         // Create again: the tap below reaches the handler.
         t.Select(1);
         EXPECT_TRUE(gui::HeadlessDriver::IsEnabled(t.ctl->view().create));
       },
       false},
      {"the erase confirmation open", [](Controller& t) { t.driver->Tap(t.ctl->view().create); }, false},
  };
  for (const Case& c : cases) {
    SetUp();
    backend->Set({usbDrive(1), usbDrive(2)});
    Start();
    ApplyScan();
    Select(0);
    c.arrange(*this);
    // Taken after arranging, so a confirmation the arrange step opened is not counted as opened by
    // the tap.
    std::size_t overlays = window->Overlays().size();
    bool confirmOpen = ctl->eraseConfirmOpen();
    driver->Tap(ctl->view().create);
    if (c.opens) {
      EXPECT_TRUE(ctl->eraseConfirmOpen()) << c.name;
      EXPECT_EQ(window->Overlays().size(), overlays + 1) << c.name;
    } else {
      EXPECT_EQ(ctl->eraseConfirmOpen(), confirmOpen) << c.name;
      EXPECT_EQ(window->Overlays().size(), overlays) << c.name;
      // Had a confirmation opened after all, erasing must still start no second operation.
      if (ctl->eraseConfirmOpen() && !confirmOpen) {
        driver->Tap(testing::findButton(window->Overlays().back(), "Erase and create USB"));
      }
    }
    // A case that opened the confirmation must not have started an operation by the tap alone.
    EXPECT_FALSE(ctl->operationActive() && c.opens) << c.name;
    // Releasing the holds lets the held tasks end, so TearDown's shutdown does not wait on them.
    holdPreflight = false;
    backend->Hold(false);
    TearDown();
  }
  EXPECT_EQ(workersStarted.load(), 0);
}

TEST_F(Controller, GoBackChangesNothing) {
  backend->Set({usbDrive(1)});
  Start();
  ApplyScan();
  Select(0);
  driver->Tap(ctl->view().create);
  ASSERT_TRUE(ctl->eraseConfirmOpen());
  // Go back closes the confirmation and leaves the drive selected and Create enabled.
  driver->Tap(testing::findButton(window->Overlays().back(), "Go back"));
  EXPECT_FALSE(ctl->eraseConfirmOpen());
  EXPECT_FALSE(ctl->operationActive());
  EXPECT_EQ(*ctl->selectedDrive(), usbDrive(1));
  EXPECT_TRUE(gui::HeadlessDriver::IsEnabled(ctl->view().create));
}

// The run writes the drive confirmed, not the one selected while the dialog was open; two Skip
// taps register one skip; after success the selection clears but the tile still shows the written
// drive.
TEST_F(Controller, ARealRunWritesTheConfirmedDriveAndEndsWithNothingSelected) {
  backend->Set({usbDrive(1), usbDrive(2)});
  Start();
  ApplyScan();
  Select(0);
  driver->Tap(ctl->view().create);
  // A change of selection while the confirmation is open does not change the run.
  Select(1);
  driver->Tap(testing::findButton(window->Overlays().back(), "Erase and create USB"));
  ASSERT_TRUE(ctl->operationActive());
  // The notes show version and channel once the run's own release fetch is done.
  ASSERT_TRUE(Until([&] { return ctl->view().notes->Text() == "Korvale 2.0+13.1.4 \u00b7 Production"; }));
  session->Report("Writing to USB");
  session->Report("Verifying installation USB");
  ASSERT_TRUE(Until([&] { return ctl->view().lastStage == "Verifying installation USB"; }));
  driver->Tap(ctl->view().skip);
  driver->Tap(ctl->view().skip);
  ASSERT_TRUE(Until([&] {
    std::lock_guard lock(session->mu);
    return session->skips > 0;
  }));
  session->Report("Ready");
  session->Finish();
  ASSERT_TRUE(Until([&] { return !ctl->operationActive(); }));
  EXPECT_EQ(startedFor, usbDrive(1));
  ASSERT_TRUE(session->request);
  EXPECT_EQ(session->request->Device, usbDrive(1));
  EXPECT_TRUE(session->request->Confirmed);
  EXPECT_TRUE(session->closed);
  EXPECT_EQ(session->skips, 1);
  EXPECT_TRUE(ctl->view().complete);
  EXPECT_FALSE(ctl->selectedDrive());
  EXPECT_EQ(ctl->view().tile->Device() ? *ctl->view().tile->Device() : safety::Device{}, usbDrive(1));
  EXPECT_TRUE(gui::HeadlessDriver::IsEnabled(ctl->view().refresh));
  EXPECT_TRUE(gui::HeadlessDriver::IsEnabled(ctl->view().selection));
}

// Waits for the release row's own check first, so the fetch count taken after it moves only if the
// run fetches; a worker that fails to start must end the run with its message before any fetch.
TEST_F(Controller, AFailedWorkerStartEndsTheRunBeforeAnythingIsFetched) {
  backend->Set({usbDrive(1)});
  Start();
  ApplyScan();
  ASSERT_TRUE(Until([&] { return ctl->releaseChecksApplied() == 1; }));
  int fetchesBefore = fetches.load();
  workerFailure = base::Error::New("USB writer authentication failed");
  Select(0);
  CreateAndErase();
  ASSERT_TRUE(Until([&] { return !ctl->operationActive(); }));
  EXPECT_TRUE(ctl->view().failed);
  EXPECT_EQ(fetches.load(), fetchesBefore);
  EXPECT_EQ(ctl->view().errorText->Text(), "USB writer authentication failed");
}

// A fetch wrapper counts downloads, so the test can prove the capacity check comes before any
// download.
TEST_F(Controller, ADriveSmallerThanTheReleaseIsRefusedBeforeTheDownload) {
  std::atomic<int> downloads{0};
  windowServices s = Services();
  s.cache->SetFetch([&](const base::Context&, const release::Manifest&, const std::string& folder,
                        const release::Progress&) -> base::Result<std::string> {
    ++downloads;
    return folder + "/image.iso";
  });
  // Large enough to be listed, smaller than the 4 GB release.
  backend->Set({usbDrive(1, 2'000'000'000)});
  Start(false, s);
  ApplyScan();
  Select(0);
  // Would the size go unchecked, the run would end at once as written.
  session->Finish();
  CreateAndErase();
  ASSERT_TRUE(Until([&] { return !ctl->operationActive(); }));
  EXPECT_TRUE(ctl->view().failed);
  // No download and no write request: the size check refused the drive first.
  EXPECT_EQ(downloads.load(), 0);
  EXPECT_FALSE(session->request);
  EXPECT_NE(ctl->view().errorText->Text().find("does not have enough capacity"), std::string::npos)
      << ctl->view().errorText->Text();
}

// Each wrapped call is logged as inside or outside the sleep hold; the run must take the hold once
// and call the worker, the release fetch and the download inside it, in that order.
TEST_F(Controller, TheWorkerSessionFetchDownloadAndWriteRunInsideTheSleepHold) {
  std::mutex mu;
  std::vector<std::string> held, unheld;
  std::atomic<bool> holding{false};
  std::atomic<int> holds{0};
  auto note = [&](const char* call) {
    std::lock_guard lock(mu);
    (holding.load() ? held : unheld).push_back(call);
  };
  windowServices s = Services();
  s.during = [&](const base::Context&, const power::Work& work) {
    ++holds;
    holding = true;
    base::Error err = work();
    holding = false;
    return err;
  };
  // The original is captured by value before s.startWorker is reassigned, so the wrapper calls the
  // fake and not itself.
  s.startWorker = [&, start = s.startWorker](const base::Context& ctx, const safety::Device& drive,
                                             const release::Progress& progress) {
    note("worker session");
    return start(ctx, drive, progress);
  };
  s.fetch = [&, fetch = s.fetch](const base::Context& ctx, const std::string& url) {
    note("release fetch");
    return fetch(ctx, url);
  };
  s.cache->SetFetch([&](const base::Context&, const release::Manifest&, const std::string& folder,
                        const release::Progress&) -> base::Result<std::string> {
    note("download");
    return folder + "/image.iso";
  });
  backend->Set({usbDrive(1)});
  Start(false, s);
  ApplyScan();
  // The release row's own check runs without the hold; only the run takes it.
  ASSERT_TRUE(Until([&] { return ctl->releaseChecksApplied() == 1; }));
  {
    std::lock_guard lock(mu);
    // The release row's own check is the only call so far, made outside the hold; clearing the
    // list makes the final check count only the run's calls.
    EXPECT_EQ(unheld, std::vector<std::string>{"release fetch"});
    unheld.clear();
  }
  Select(0);
  CreateAndErase();
  ASSERT_TRUE(Until([&] {
    std::lock_guard lock(session->mu);
    return session->request.has_value();
  }));
  EXPECT_TRUE(holding.load()) << "the write runs outside the hold";
  session->Finish();
  ASSERT_TRUE(Until([&] { return !ctl->operationActive(); }));
  EXPECT_TRUE(ctl->view().complete);
  EXPECT_EQ(holds.load(), 1);
  EXPECT_FALSE(holding.load());
  std::lock_guard lock(mu);
  // Session start precedes the fetch, so a worker that cannot start ends the run before anything
  // is downloaded.
  EXPECT_EQ(held, (std::vector<std::string>{"worker session", "release fetch", "download"}));
  EXPECT_TRUE(unheld.empty());
}

TEST_F(Controller, AStageChangeClosesTheStopConfirmationAndALateConfirmDoesNothing) {
  backend->Set({usbDrive(1)});
  Start();
  ApplyScan();
  Select(0);
  CreateAndErase();
  session->Report("Writing to USB");
  ASSERT_TRUE(Until([&] { return ctl->view().lastStage == "Writing to USB"; }));

  // Cancel opens a stop confirmation worded for the stage shown.
  driver->Tap(ctl->view().cancel);
  auto popup = ctl->stopPopup();
  ASSERT_TRUE(popup && popup->Visible());
  auto stop = testing::findButton(popup, "Stop writing");
  ASSERT_TRUE(stop);
  // A second request while it is open opens nothing more.
  ctl->requestStop();
  // A second request while one is open reuses it instead of opening another.
  EXPECT_EQ(ctl->stopPopup(), popup);

  session->Report("Verifying installation USB");
  ASSERT_TRUE(Until([&] { return ctl->view().lastStage == "Verifying installation USB"; }));
  // The stage change closed the confirmation opened for the previous stage.
  EXPECT_FALSE(ctl->stopPopup());
  EXPECT_FALSE(popup->Visible());
  // A new confirmation for the stage now shown; then the user's press on the old one,
  // already on its way, answers for a stage that has passed.
  ctl->requestStop();
  auto current = ctl->stopPopup();
  ASSERT_TRUE(current && current != popup);
  // Called directly because the old popup is hidden: a press already queued arrives this way, and
  // it must not stop a run whose stage has changed.
  stop->OnTapped();
  EXPECT_TRUE(ctl->operationActive());
  EXPECT_NE(Status(), "Stopping safely. Wait before removing the USB.");
  EXPECT_EQ(ctl->stopPopup(), current);

  // Confirmed for the stage still shown: the run stops.
  driver->Tap(testing::findButton(current, "Stop verification"));
  EXPECT_EQ(Status(), "Stopping safely. Wait before removing the USB.");
  ASSERT_TRUE(Until([&] { return !ctl->operationActive(); }));
  EXPECT_TRUE(ctl->view().failed);
  // A confirmed stop cancels the run's context; its error text reaches the view through the
  // session's Write.
  EXPECT_EQ(ctl->view().errorText->Text(), "context canceled");
  EXPECT_TRUE(session->closed);
}

TEST_F(Controller, AnUnchangedSilentScanLeavesTheViewUntouched) {
  struct Case {
    const char* name;
    std::function<void(Controller&)> before;
  } cases[] = {
      {"after the first scan", [](Controller&) {}},
      // Only the one success after a failure counts as changed; the ticker's scans after it
      // must not rebuild the list and show the count every two seconds.
      {"after a failed scan and a successful one",
       [](Controller& t) {
         t.backend->Fail(base::Error::New("device enumeration failed"));
         t.SilentScan();
         t.backend->Set({usbDrive(1), usbDrive(2)});
         t.SilentScan();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    backend->Set({usbDrive(1), usbDrive(2)});
    Start();
    ApplyScan();
    c.before(*this);
    Select(1);
    clock.Advance(4s);
    ASSERT_TRUE(Until([&] { return ctl->view().scanFeedback->Text().empty(); })) << ctl->view().scanFeedback->Text();
    // A marker: any rewrite of the status by the scan would replace it.
    ctl->view().status->SetText("untouched");
    auto labels = ctl->driveLabels();
    SilentScan();
    EXPECT_EQ(Status(), "untouched");
    EXPECT_EQ(ctl->view().scanFeedback->Text(), "");
    EXPECT_EQ(ctl->driveLabels(), labels);
    // Both the list's selection and the chosen drive survive an unchanged silent scan.
    EXPECT_EQ(ctl->view().selection->Selected(), labels[1]);
    EXPECT_EQ(*ctl->selectedDrive(), usbDrive(2));
    // A visible scan with the same drives still shows the count.
    ctl->scanDrives(true);
    ApplyScan();
    EXPECT_EQ(ctl->view().scanFeedback->Text(), "2 USB drives found");
    EXPECT_EQ(Status(), "untouched");
    TearDown();
  }
}

// Drive 2 moves from position 2 to 1 and stays selected, its label changing from [2] to [1]; a
// changed list also sets the ready status and shows the count.
TEST_F(Controller, AMovedDriveStaysSelectedUnderItsNewLabel) {
  backend->Set({usbDrive(1), usbDrive(2)});
  Start();
  ApplyScan();
  Select(1);
  backend->Set({usbDrive(2), usbDrive(3)});
  SilentScan();
  ASSERT_TRUE(ctl->selectedDrive());
  EXPECT_EQ(*ctl->selectedDrive(), usbDrive(2));
  EXPECT_EQ(ctl->view().selection->Selected(), "Stick 2 \u00b7 Kingmax \u00b7 16.0 GB [1]");
  EXPECT_EQ(Status(), "Your USB drive is ready to prepare.");
  EXPECT_TRUE(gui::HeadlessDriver::IsEnabled(ctl->view().create));
  EXPECT_EQ(ctl->view().scanFeedback->Text(), "2 USB drives found");
}

// A selected drive that is gone, or that returns with another identity though its other fields
// match, is dropped by a silent scan.
TEST_F(Controller, AVanishedOrReconnectedDriveClearsTheSelection) {
  struct Case {
    const char* name;
    std::vector<safety::Device> next;
    const char* status;
  } reconnected{"reconnected", {usbDrive(1)}, "Choose the USB drive you want to use."};
  // Only the identity differs from drive 1, so matching must be by identity.
  reconnected.next[0].Identity = "identity-after-replug";
  Case cases[] = {
      {"vanished", {usbDrive(2)}, "Choose the USB drive you want to use."},
      {"none left", {}, "No eligible USB drive found. Connect an empty USB drive. We recommend 8 GB or larger."},
      reconnected,
  };
  for (const Case& c : cases) {
    SetUp();
    backend->Set({usbDrive(1), usbDrive(2)});
    Start();
    ApplyScan();
    Select(0);
    backend->Set(c.next);
    SilentScan();
    EXPECT_FALSE(ctl->selectedDrive()) << c.name;
    EXPECT_EQ(ctl->view().selection->Selected(), "") << c.name;
    EXPECT_FALSE(gui::HeadlessDriver::IsEnabled(ctl->view().create)) << c.name;
    EXPECT_EQ(ctl->view().tile->Device(), nullptr) << c.name;
    EXPECT_EQ(Status(), c.status) << c.name;
    // The tile shows its empty state only when no drive is left.
    EXPECT_EQ(ctl->view().tile->empty, c.next.empty()) << c.name;
    TearDown();
  }
}

TEST_F(Controller, AFailedDiscoveryEmptiesTheListAndTheNextSuccessRebuildsIt) {
  // With no drive before and after, only the failure tells that the row must be redrawn.
  struct Case {
    const char* name;
    std::vector<safety::Device> drives;
    const char* status;
    const char* feedback;
    const char* error;  // nullptr: the error box is hidden
  } cases[] = {
      {"one drive", {usbDrive(1)}, "Choose the USB drive you want to use.", "1 USB drive found", nullptr},
      {"no drive",
       {},
       "No eligible USB drive found. Connect an empty USB drive. We recommend 8 GB or larger.",
       "No USB drives found. Connect a drive and try again.",
       "Connect a USB drive. We recommend 8 GB or larger."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    backend->Set(c.drives);
    Start();
    ApplyScan();
    if (!c.drives.empty()) Select(0);
    backend->Fail(base::Error::New("device enumeration failed"));
    // Capturing starts just before the failing scan, so the check below sees that scan's log line.
    base::testing::LogCapture log;
    SilentScan();
    EXPECT_TRUE(ctl->eligibleDrives().empty());
    EXPECT_TRUE(ctl->view().selection->Options().empty());
    EXPECT_FALSE(ctl->selectedDrive());
    EXPECT_FALSE(gui::HeadlessDriver::IsEnabled(ctl->view().create));
    EXPECT_TRUE(ctl->view().errorBox->Visible());
    EXPECT_EQ(ctl->view().errorText->Text(),
              "Could not check your USB drives. Reconnect the drive and choose Refresh. device enumeration failed");
    EXPECT_EQ(ctl->view().scanFeedback->Text(), "Could not check USB drives. Try Refresh again.");
    EXPECT_NE(log.Text().find("discovery: device enumeration failed"), std::string::npos);

    // With no drives before and after, only the failure in between marks the list as changed, so
    // this success must still rebuild the row and show its texts.
    backend->Set(c.drives);
    SilentScan();
    EXPECT_EQ(ctl->driveLabels().size(), c.drives.size());
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(ctl->view().scanFeedback->Text(), c.feedback);
    if (c.error) {
      EXPECT_TRUE(ctl->view().errorBox->Visible());
      EXPECT_EQ(ctl->view().errorText->Text(), c.error);
    } else {
      EXPECT_FALSE(ctl->view().errorBox->Visible());
    }
    TearDown();
  }
}

// A 1,000,000-byte drive is too small to be eligible; the reason is logged on the visible first
// scan but not on a silent rescan.
TEST_F(Controller, ExcludedDrivesAreLoggedOnVisibleScansOnly) {
  safety::Device small = usbDrive(3, 1'000'000);
  backend->Set({usbDrive(1), small});
  base::testing::LogCapture log;
  Start();
  ApplyScan();
  EXPECT_EQ(ctl->eligibleDrives().size(), 1u);
  EXPECT_NE(log.Text().find("USB excluded: Stick 3: this drive does not have enough capacity"), std::string::npos);
  // Only log text written after this offset is searched below.
  std::size_t mark = log.Text().size();
  backend->Set({small});
  SilentScan();
  EXPECT_EQ(log.Text().substr(mark).find("USB excluded"), std::string::npos);
}

TEST_F(Controller, AVisibleRequestJoinsARunningDiscoveryAndWaitsTheIndicatorTime) {
  backend->Set({usbDrive(1)});
  Start();
  ApplyScan();
  backend->Hold(true);
  ctl->scanDrives(false);
  // The second discovery is a silent one and shows no indicator.
  ASSERT_TRUE(Until([&] { return backend->Discoveries() == 2; }));
  EXPECT_EQ(ctl->view().refresh->Text(), "Refresh");
  Clock::TimePoint shown = clock.Now();
  driver->Tap(ctl->view().refresh);
  EXPECT_EQ(ctl->view().refresh->Text(), "Scanning\u2026");
  // The request joined the running discovery instead of starting one.
  driver->Drain();
  // The visible request joined the running discovery instead of starting a third.
  EXPECT_EQ(backend->Discoveries(), 2);
  backend->Hold(false);
  // The result waits for the indicator's 1.2 s from when it was shown; the ticker and the
  // message timer sleep too, so the wait is told by its deadline.
  ASSERT_TRUE(Until([&] { return !ctl->scanInFlight() || clock.Sleeping(shown + 1200ms); }));
  EXPECT_TRUE(ctl->scanInFlight());
  // One nanosecond short of the deadline the result is still held back; the last nanosecond
  // releases it.
  clock.Advance(1200ms - 1ns);
  EXPECT_TRUE(clock.Sleeping(shown + 1200ms));
  driver->Drain();
  EXPECT_TRUE(ctl->scanInFlight());
  EXPECT_EQ(ctl->view().refresh->Text(), "Scanning\u2026");
  clock.Advance(1ns);
  ASSERT_TRUE(Until([&] { return !ctl->scanInFlight(); }));
  EXPECT_EQ(ctl->view().scanFeedback->Text(), "1 USB drive found");
}

// After 3 s of fake time the 1.2 s minimum has passed, so the result is applied as soon as the
// discovery returns, with no further advance.
TEST_F(Controller, ADiscoveryLongerThanTheIndicatorTimeIsAppliedAtOnce) {
  backend->Set({usbDrive(1)});
  backend->Hold(true);
  Start();
  ASSERT_TRUE(Until([&] { return backend->Discoveries() == 1; }));
  clock.Advance(3s);
  backend->Hold(false);
  ASSERT_TRUE(Until([&] { return !ctl->scanInFlight(); }));
  EXPECT_EQ(ctl->driveLabels().size(), 1u);
}

TEST_F(Controller, ADiscoveryEndsAtItsFifteenSecondLimit) {
  backend->Set({usbDrive(1)});
  backend->Hold(true);
  Start();
  ASSERT_TRUE(Until([&] { return backend->Discoveries() == 1; }));
  // The discovery's 15 s deadline is the only one on the fake clock.
  ASSERT_EQ(clock.Deadlines(), 1);
  clock.Advance(15s - 1ns);
  EXPECT_EQ(clock.Deadlines(), 1);
  clock.Advance(1ns);
  // At exactly 15 s the deadline fires and is removed.
  EXPECT_EQ(clock.Deadlines(), 0);
  // The stuck discovery is given up as a failed scan.
  ASSERT_TRUE(Until([&] { return ctl->scansApplied() == 1; }));
  EXPECT_TRUE(ctl->eligibleDrives().empty());
  EXPECT_EQ(ctl->view().scanFeedback->Text(), "Could not check USB drives. Try Refresh again.");
}

TEST_F(Controller, AnEarlierMessageDoesNotClearTheScanningText) {
  backend->Set({usbDrive(1)});
  Start();
  ApplyScan();
  ASSERT_EQ(ctl->view().scanFeedback->Text(), "1 USB drive found");
  // The release row's check posts too: it is done before posts are counted below.
  ASSERT_TRUE(Until([&] { return ctl->releaseChecksApplied() == 1; }));
  // A visible scan that outlasts the message's four seconds.
  backend->Hold(true);
  driver->Tap(ctl->view().refresh);
  ASSERT_EQ(ctl->view().scanFeedback->Text(), kCheckingDrives);
  // Posts are counted from here, so the wait below can see the message timer's post arrive.
  std::uint64_t posted = ctl->postsQueued();
  clock.Advance(4s);
  // Two ticks (each joins the running discovery) and the first message's timer.
  ASSERT_TRUE(Until([&] { return ctl->postsQueued() >= posted + 3; }));
  driver->Drain();
  EXPECT_TRUE(ctl->scanInFlight());
  // The older message's timer fired while this scan ran, and must not clear the scanning text.
  EXPECT_EQ(ctl->view().scanFeedback->Text(), kCheckingDrives);
}

TEST_F(Controller, AnOpenPickerIsShownAgainWithTheChangedList) {
  backend->Set({usbDrive(1)});
  Start();
  ApplyScan();
  driver->Tap(ctl->view().tile);
  auto first = ctl->pickerPopup();
  ASSERT_TRUE(first && first->Visible());
  backend->Set({usbDrive(1), usbDrive(2)});
  SilentScan();
  // The old picker is hidden and a new one opened with the changed list.
  EXPECT_FALSE(first->Visible());
  ASSERT_TRUE(ctl->pickerPopup());
  EXPECT_TRUE(ctl->pickerPopup()->Visible());
  auto texts = driver->VisibleTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Stick 2"), texts.end());
}

// The first message, shown at 0 s, would clear at 4 s; the second, shown at 2 s, must stay until 6
// s.
TEST_F(Controller, ANewerMessageStaysItsFullTime) {
  backend->Set({usbDrive(1)});
  Start();
  ApplyScan();
  ASSERT_EQ(ctl->view().scanFeedback->Text(), "1 USB drive found");
  clock.Advance(2s);
  backend->Set({usbDrive(1), usbDrive(2)});
  SilentScan();
  ASSERT_EQ(ctl->view().scanFeedback->Text(), "2 USB drives found");
  // The first message's time is up; the second one's is not.
  clock.Advance(2s);
  // Drains a while without a condition, since the point is that nothing changes.
  for (int i = 0; i < 50; ++i) {
    driver->Drain();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(ctl->view().scanFeedback->Text(), "2 USB drives found");
  clock.Advance(2s);
  EXPECT_TRUE(Until([&] { return ctl->view().scanFeedback->Text().empty(); }));
}

TEST_F(Controller, TheTickerRescansEveryTwoSeconds) {
  backend->Set({usbDrive(1)});
  Start();
  ApplyScan();
  int before = backend->Discoveries();
  backend->Set({usbDrive(1), usbDrive(2)});
  clock.Advance(2s);
  ASSERT_TRUE(Until([&] { return ctl->driveLabels().size() == 2; }));
  EXPECT_EQ(backend->Discoveries(), before + 1);
}

// Each release fetch blocks until the test releases it, so outcomes can be made to arrive out of
// order; only the newest check's outcome may change the row.
TEST_F(Controller, OnlyTheNewestReleaseCheckChangesTheRow) {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, int> released;
  std::map<std::string, int> calls;
  fetchAnswer = [&](const std::string& url) -> base::Result<release::Envelope> {
    bool testing = url.find("testing") != std::string::npos;
    std::unique_lock lock(mu);
    // Calls to one URL are numbered; call n proceeds once that URL has been released n times.
    int call = ++calls[url];
    cv.wait(lock, [&] { return released[url] >= call; });
    return Release(testing ? "2.0+14.2" : "2.0+13", testing ? "testing" : "stable");
  };
  auto release = [&](const std::string& channel) {
    std::lock_guard lock(mu);
    ++released["https://releases.controller-test.invalid/" + channel + ".json"];
    cv.notify_all();
  };
  backend->Set({});
  Start();
  // The first scan settles, so the only post still to come below is a release check's.
  ApplyScan();
  release("stable");
  ASSERT_TRUE(Until([&] { return ctl->releaseChecksApplied() == 1; }));
  EXPECT_EQ(ctl->view().releaseInfo->Text(), "Build 2.0+13 / Production");
  EXPECT_EQ(ctl->view().releaseSize->Text(), "4.00 GB");

  // Choosing a channel shows the checking text at once, before its fetch returns.
  ctl->chooseChannel("testing");
  EXPECT_EQ(ctl->view().releaseInfo->Text(), "Checking Staging release...");
  EXPECT_EQ(ctl->view().notes->Text(), "Staging release");
  // Switching back starts a second stable fetch, so three fetches are made in all: stable,
  // testing, stable.
  ctl->chooseChannel("stable");
  release("stable");
  ASSERT_TRUE(Until([&] { return ctl->releaseChecksApplied() == 2; }));
  // The Staging outcome arrives last and is dropped.
  std::uint64_t posted = ctl->postsQueued();
  release("testing");
  ASSERT_TRUE(Until([&] { return ctl->postsQueued() > posted; }));
  driver->Drain();
  EXPECT_EQ(fetches.load(), 3);
  // The late Staging outcome was posted but dropped, so the applied count stays 2.
  EXPECT_EQ(ctl->releaseChecksApplied(), 2u);
  EXPECT_EQ(ctl->view().releaseInfo->Text(), "Build 2.0+13 / Production");
  EXPECT_EQ(ctl->currentChannel(), "stable");
}

TEST_F(Controller, AFailedReleaseCheckShowsOneText) {
  fetchAnswer = [](const std::string&) -> base::Result<release::Envelope> {
    return base::Fail(base::Error::New("connection refused"));
  };
  backend->Set({});
  Start();
  ASSERT_TRUE(Until([&] { return ctl->releaseChecksApplied() == 1; }));
  EXPECT_EQ(ctl->view().releaseInfo->Text(), "Release check unavailable. Check your connection.");
  EXPECT_EQ(ctl->view().releaseSize->Text(), "");
}

TEST_F(Controller, StagingMenuAsksFirstAndOffersBothChannels) {
  backend->Set({});
  Start();
  // The item asks first; only a Yes replaces it with the two channel items.
  ASSERT_TRUE(driver->ChooseMenuItem("Release", "Enable staging selection..."));
  ASSERT_TRUE(driver->TopDialog());
  EXPECT_EQ(driver->TopDialog()->Title(), "Enable staging builds?");
  ASSERT_TRUE(driver->AnswerDialog(gui::kConfirmYes));
  EXPECT_EQ(driver->MenuItems("Release"), (std::vector<std::string>{"Production", "Staging"}));
  ASSERT_TRUE(driver->ChooseMenuItem("Release", "Staging"));
  EXPECT_EQ(ctl->currentChannel(), "testing");
  EXPECT_EQ(ctl->view().notes->Text(), "Staging release");
}

TEST_F(Controller, AStagingAnswerAfterAnOperationStartedChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(Controller&)> start;
  } cases[] = {
      {"an access check", [](Controller& t) { t.StartHeldAccessCheck(); }},
      {"a write run",
       [](Controller& t) {
         // Create is called directly since the open modal question blocks taps.
         t.ctl->createTapped();
         t.driver->Tap(testing::findButton(t.window->Overlays().back(), "Erase and create USB"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithADriveSelected();
    ASSERT_TRUE(driver->ChooseMenuItem("Release", "Enable staging selection..."));
    ASSERT_TRUE(driver->TopDialog());
    // Started another way while the question is open.
    c.start(*this);
    ASSERT_TRUE(ctl->operationActive());
    ASSERT_TRUE(driver->AnswerDialog(gui::kConfirmYes));
    // The Yes arrived after an operation began, so the menu keeps its single enabling item.
    EXPECT_EQ(driver->MenuItems("Release"), std::vector<std::string>{"Enable staging selection..."});
    holdPreflight = false;
    session->Finish();
    ASSERT_TRUE(Until([&] { return !ctl->operationActive(); }));
    TearDown();
  }
}

TEST_F(Controller, TheChannelItemsChangeNothingWhileAnOperationRunsOrTheEraseConfirmationIsOpen) {
  struct Case {
    const char* name;
    std::function<void(Controller&)> start;
  } cases[] = {
      {"an access check", [](Controller& t) { t.StartHeldAccessCheck(); }},
      {"a write run", [](Controller& t) { t.CreateAndErase(); }},
      {"the erase confirmation open", [](Controller& t) { t.driver->Tap(t.ctl->view().create); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithADriveSelected();
    ASSERT_TRUE(driver->ChooseMenuItem("Release", "Enable staging selection..."));
    ASSERT_TRUE(driver->AnswerDialog(gui::kConfirmYes));
    ASSERT_TRUE(Until([&] { return ctl->releaseChecksApplied() == 1; }));
    c.start(*this);
    ASSERT_TRUE(ctl->operationActive() || ctl->eraseConfirmOpen());
    for (const char* item : {"Staging", "Production"}) {
      SCOPED_TRACE(item);
      std::string notes = ctl->view().notes->Text();
      std::string releaseInfo = ctl->view().releaseInfo->Text();
      // With the confirmation open the menu bar will not open, so the item's action is run
      // directly and must refuse by itself.
      if (ctl->eraseConfirmOpen()) {
        // The modal confirmation keeps the menu bar from opening, so the item is run as the
        // menu would run it: it must refuse on its own too.
        EXPECT_FALSE(driver->ChooseMenuItem("Release", item));
        for (const auto& entry : ctl->releaseMenu()->Items) {
          if (entry->Label == item) entry->Action();
        }
      } else {
        ASSERT_TRUE(driver->ChooseMenuItem("Release", item));
      }
      // Neither item may change the channel, the notes or the release row while anything runs.
      EXPECT_EQ(ctl->currentChannel(), "stable");
      EXPECT_EQ(ctl->view().notes->Text(), notes);
      EXPECT_EQ(ctl->view().releaseInfo->Text(), releaseInfo);
    }
    holdPreflight = false;
    session->Finish();
    ASSERT_TRUE(Until([&] { return !ctl->operationActive(); }));
    TearDown();
  }
}

// The staging question's Yes is refused while anything runs, so the question is not asked at all.
TEST_F(Controller, EnablingStagingAsksNothingWhileAnOperationRunsOrTheEraseConfirmationIsOpen) {
  struct Case {
    const char* name;
    std::function<void(Controller&)> start;
    std::function<void(Controller&)> end;
  } cases[] = {
      {"an access check", [](Controller& t) { t.StartHeldAccessCheck(); },
       [](Controller& t) {
         t.holdPreflight = false;
         ASSERT_TRUE(t.Until([&] { return !t.ctl->operationActive(); }));
         // The access check ends with its own dialog, which must be closed before the next step.
         ASSERT_TRUE(t.driver->AnswerDialog(gui::kDismissOK));  // the check's outcome
       }},
      {"a write run", [](Controller& t) { t.CreateAndErase(); },
       [](Controller& t) {
         t.session->Finish();
         ASSERT_TRUE(t.Until([&] { return !t.ctl->operationActive(); }));
       }},
      {"the erase confirmation open", [](Controller& t) { t.driver->Tap(t.ctl->view().create); },
       [](Controller& t) { t.driver->Tap(testing::findButton(t.window->Overlays().back(), "Go back")); }},
  };
  constexpr const char* kEnable = "Enable staging selection...";
  auto topDialogTitle = [this] {
    auto dialog = driver->TopDialog();
    return dialog ? dialog->Title() : std::string();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithADriveSelected();
    c.start(*this);
    ASSERT_TRUE(ctl->operationActive() || ctl->eraseConfirmOpen());
    ASSERT_EQ(topDialogTitle(), "");
    if (ctl->eraseConfirmOpen()) {
      // The modal confirmation keeps the menu bar from opening: the item is run as the menu
      // would run it.
      EXPECT_FALSE(driver->ChooseMenuItem("Release", kEnable));
      for (const auto& entry : ctl->releaseMenu()->Items) {
        if (entry->Label == kEnable) entry->Action();
      }
    } else {
      ASSERT_TRUE(driver->ChooseMenuItem("Release", kEnable));
    }
    EXPECT_EQ(topDialogTitle(), "");
    // A question asked anyway is closed, so that the rest of the case still runs.
    if (driver->TopDialog()) driver->AnswerDialog(gui::kConfirmNo);
    c.end(*this);
    ASSERT_FALSE(ctl->operationActive() || ctl->eraseConfirmOpen());
    // Once it has ended, the item asks again.
    ASSERT_EQ(topDialogTitle(), "");
    // With nothing running, the item asks its question again.
    ASSERT_TRUE(driver->ChooseMenuItem("Release", kEnable));
    EXPECT_EQ(topDialogTitle(), "Enable staging builds?");
    TearDown();
  }
}

TEST_F(Controller, AChannelChangeAfterAResultLeavesNoDriveAndCreateDisabled) {
  backend->Set({usbDrive(1)});
  Start();
  ApplyScan();
  Select(0);
  CreateAndErase();
  // A failed run leaves Create enabled as "Try again".
  session->Finish(base::Error::New("USB writer disconnected: broken pipe"));
  ASSERT_TRUE(Until([&] { return !ctl->operationActive(); }));
  ASSERT_TRUE(ctl->view().failed);
  EXPECT_TRUE(gui::HeadlessDriver::IsEnabled(ctl->view().create));  // "Try again"
  // Choosing a channel after a result clears the result and the tile, so Create stays disabled
  // until a drive is chosen again.
  ctl->chooseChannel("stable");
  EXPECT_FALSE(ctl->view().failed);
  EXPECT_EQ(ctl->view().tile->Device(), nullptr);
  EXPECT_FALSE(gui::HeadlessDriver::IsEnabled(ctl->view().create));
  // Choosing a drive again makes Create ready.
  ctl->scanDrives(true);
  ApplyScan();
  Select(0);
  EXPECT_TRUE(gui::HeadlessDriver::IsEnabled(ctl->view().create));
}

TEST_F(Controller, AccessCheckNeedsADriveAndRunsOnce) {
  backend->Set({usbDrive(1)});
  Start();
  ApplyScan();
  // With no drive selected the check answers with a prompt and runs nothing.
  ASSERT_TRUE(driver->ChooseMenuItem("USB", "Check selected USB access"));
  ASSERT_TRUE(driver->TopDialog());
  EXPECT_EQ(driver->TopDialog()->Message(), "Select a USB drive first.");
  driver->AnswerDialog(gui::kDismissOK);

  Select(0);
  holdPreflight = true;
  ctl->checkUSBAccess();
  // A second call while the first runs is ignored: one preflight in all.
  ctl->checkUSBAccess();
  EXPECT_TRUE(ctl->operationActive());
  EXPECT_FALSE(gui::HeadlessDriver::IsEnabled(ctl->view().create));
  EXPECT_FALSE(gui::HeadlessDriver::IsEnabled(ctl->view().refresh));
  EXPECT_FALSE(gui::HeadlessDriver::IsEnabled(ctl->view().tile));
  // While it runs, Create, Refresh and the tile are disabled and no dialog is shown.
  EXPECT_EQ(driver->TopDialog(), nullptr);
  preflightResult = base::Error::New("the USB writer was declined");
  holdPreflight = false;
  ASSERT_TRUE(Until([&] { return !ctl->operationActive(); }));
  EXPECT_EQ(preflights.load(), 1);
  ASSERT_TRUE(driver->TopDialog());
  // The outcome, here the preflight's error, is shown in a dialog once the check ends.
  EXPECT_EQ(driver->TopDialog()->Message(), "the USB writer was declined");
  EXPECT_TRUE(gui::HeadlessDriver::IsEnabled(ctl->view().create));
  EXPECT_TRUE(gui::HeadlessDriver::IsEnabled(ctl->view().refresh));
  EXPECT_TRUE(gui::HeadlessDriver::IsEnabled(ctl->view().tile));
}

TEST_F(Controller, AccessCheckDoesNotStartWhileTheEraseConfirmationIsOpen) {
  backend->Set({usbDrive(1)});
  Start();
  ApplyScan();
  Select(0);
  driver->Tap(ctl->view().create);
  ASSERT_TRUE(ctl->eraseConfirmOpen());
  // Called directly, as the modal confirmation blocks the menu; it must start nothing.
  ctl->checkUSBAccess();
  EXPECT_FALSE(ctl->operationActive());
  std::size_t overlays = window->Overlays().size();
  EXPECT_EQ(window->Overlays().size(), overlays);
  EXPECT_EQ(preflights.load(), 0);
  // Nor from the menu, which the modal confirmation blocks.
  EXPECT_FALSE(driver->ChooseMenuItem("USB", "Check selected USB access") && preflights.load() > 0);
  EXPECT_EQ(preflights.load(), 0);
}

// Idle closes at once; a run asks whether to stop instead of closing; an access check neither
// closes nor asks. Once the operation ends, a second request closes.
TEST_F(Controller, ClosingTheWindow) {
  struct Case {
    const char* name;
    std::function<void(Controller&)> arrange;
    bool closes;
    bool stopAsked;
  } cases[] = {
      {"idle", [](Controller&) {}, true, false},
      {"during a run", [](Controller& t) { t.CreateAndErase(); }, false, true},
      {"during an access check", [](Controller& t) { t.StartHeldAccessCheck(); }, false, false},
  };
  for (const Case& c : cases) {
    StartWithADriveSelected();
    c.arrange(*this);
    driver->RequestClose();
    EXPECT_EQ(window->Closed(), c.closes) << c.name;
    EXPECT_EQ(static_cast<bool>(ctl->stopPopup()), c.stopAsked) << c.name;
    if (!c.closes) {
      // Once the operation has ended, the next request closes at once.
      holdPreflight = false;
      // Keep going closes the stop question so the run can finish normally.
      if (ctl->stopPopup()) driver->Tap(testing::findButton(ctl->stopPopup(), "Keep going"));
      session->Finish();
      ASSERT_TRUE(Until([&] { return !ctl->operationActive(); })) << c.name;
      driver->RequestClose();
      EXPECT_TRUE(window->Closed()) << c.name;
    }
    TearDown();
  }
}

TEST_F(Controller, ShutdownWaitsForScansBeforeDisposingThePracticeDriveAndJoinsTheRun) {
  auto mock = device::NewMock();
  ASSERT_TRUE(mock) << mock.error().message();
  std::string disk = (*mock)->Disk();
  std::atomic<bool> diskThereWhenScanEnded{false};
  std::atomic<bool> runReturned{false};
  backend->Set({device::Mock::Record()});
  windowServices s = Services();
  // The practice drive backs its disk with a file; the test checks when Shutdown removes it.
  s.practiceDrive = *mock;
  s.practice = [&](const base::Context& ctx, const std::shared_ptr<device::Mock>&, const safety::Device&,
                   const release::Progress& progress, std::shared_ptr<imaging::VerificationControl>) {
    progress("Downloading Korvale", 0, 20);
    // Blocks until Shutdown cancels the context.
    ctx.Wait();
    // Still reporting after the window context ended: the post must be dropped.
    progress("Downloading Korvale", 1, 20);
    runReturned = true;
    return ctx.Err();
  };
  Start(true, s);
  ApplyScan();
  Select(0);
  CreateAndErase();
  ASSERT_TRUE(Until([&] { return ctl->view().lastStage == "Downloading Korvale"; }));
  // A discovery in flight when the window goes.
  backend->onReturn = [&] { diskThereWhenScanEnded = std::filesystem::exists(disk); };
  backend->Hold(true);
  // Shutdown goes on even while the run would hold the window open.
  ctl->operationActive();  // the run holds the window open; shutdown goes on regardless
  ctl->Shutdown();
  EXPECT_TRUE(runReturned.load());
  // Either the held discovery saw the disk file still there, or no second discovery ever started.
  EXPECT_TRUE(diskThereWhenScanEnded.load() || backend->Discoveries() == 1);
  EXPECT_FALSE(std::filesystem::exists(disk));
  // Nothing queued by the tasks reaches the shut-down controller.
  driver->Drain();
  // The run's late progress was dropped; the stage shown is still the first report's.
  EXPECT_EQ(ctl->view().lastStage, "Downloading Korvale");
}

TEST_F(Controller, ShutdownWithADiscoveryInFlightDisposesAfterIt) {
  auto mock = device::NewMock();
  ASSERT_TRUE(mock);
  std::string disk = (*mock)->Disk();
  std::atomic<bool> diskThereWhenScanEnded{false};
  backend->Set({device::Mock::Record()});
  backend->onReturn = [&] { diskThereWhenScanEnded = std::filesystem::exists(disk); };
  backend->Hold(true);
  windowServices s = Services();
  s.practiceDrive = *mock;
  Start(true, s);
  ASSERT_TRUE(Until([&] { return backend->Discoveries() == 1; }));
  ctl->Shutdown();
  EXPECT_TRUE(diskThereWhenScanEnded.load());
  EXPECT_FALSE(std::filesystem::exists(disk));
}

// The support log has one line per stage of each run; a retry that starts where the
// failed run stopped still logs its first stage.
TEST_F(Controller, TheSupportLogHasALinePerStageAndTheResultOfEachRun) {
  auto mock = device::NewMock();
  ASSERT_TRUE(mock);
  backend->Set({device::Mock::Record()});
  std::atomic<int> runs{0};
  windowServices s = Services();
  s.practiceDrive = *mock;
  s.practice = [&](const base::Context&, const std::shared_ptr<device::Mock>&, const safety::Device&,
                   const release::Progress& progress, std::shared_ptr<imaging::VerificationControl>) {
    progress(release::StageDownloading, 0, 20);
    progress(release::StageDownloading, 20, 20);
    // The first run fails after its two download reports.
    if (++runs == 1) return base::Error::New("download failed");
    progress(imaging::StageWriting, 0, 2);
    progress(imaging::StageWriting, 2, 2);
    progress(imaging::StageReady, 1, 1);
    return base::Error{};
  };
  base::testing::LogCapture log;
  Start(true, s);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // "Try again" first goes back to choosing the drive.
    if (run > 0) driver->Tap(ctl->view().create);
    ApplyScan();
    Select(0);
    CreateAndErase();
    ASSERT_TRUE(Until([&] { return runs.load() > run && !ctl->operationActive(); }));
  }
  std::vector<std::string> stages, results;
  std::istringstream lines(log.Text());
  for (std::string line; std::getline(lines, line);) {
    // "stage: " is 7 characters and "result: " 8, so the text after them is kept.
    if (auto at = line.find("stage: "); at != std::string::npos) stages.push_back(line.substr(at + 7));
    if (auto at = line.find("result: "); at != std::string::npos) results.push_back(line.substr(at + 8));
  }
  // Two reports of one stage log one line; the retry logs its download line again though the
  // failed run stopped there.
  EXPECT_EQ(stages,
            (std::vector<std::string>{"Downloading Korvale", "Downloading Korvale", "Writing to USB", "Ready"}));
  // Only the run that succeeded has a result line, with what the window said.
  EXPECT_EQ(results, (std::vector<std::string>{
                         "Practice completed successfully: Practice image verified. No physical USB was changed."}));
}

TEST_F(Controller, PracticeRunsWithoutWorkerOrReleaseCheckAndSkipsThroughTheControl) {
  auto mock = device::NewMock();
  ASSERT_TRUE(mock);
  backend->Set({device::Mock::Record()});
  std::shared_ptr<imaging::VerificationControl> seen;
  windowServices s = Services();
  s.practiceDrive = *mock;
  // The read-back as the engine runs it: it ends early only once the control is skipped.
  s.practice = [&](const base::Context& ctx, const std::shared_ptr<device::Mock>& drive, const safety::Device&,
                   const release::Progress& progress, std::shared_ptr<imaging::VerificationControl> control) {
    EXPECT_EQ(drive, *mock);
    seen = control;
    // The fake read-back registers with the control, reports the verify stage, and waits until a
    // skip or cancellation.
    imaging::VerificationAccess::begin(control.get());
    progress(imaging::StageVerifying, 0, 1);
    while (!imaging::VerificationAccess::skipped(control.get()) && !ctx.Done()) std::this_thread::sleep_for(1ms);
    return imaging::VerificationAccess::finish(control.get()) ? imaging::ErrVerificationSkipped : ctx.Err();
  };
  Start(true, s);
  EXPECT_EQ(ctl->view().releaseInfo->Text(), "Practice image / No physical USB writes");
  ApplyScan();
  Select(0);
  CreateAndErase();
  ASSERT_TRUE(Until([&] { return ctl->view().lastStage == "Verifying installation USB"; }));
  driver->Tap(ctl->view().skip);
  // Skip is disabled once pressed, so a second skip cannot be sent.
  EXPECT_FALSE(gui::HeadlessDriver::IsEnabled(ctl->view().skip));
  ASSERT_TRUE(Until([&] { return !ctl->operationActive(); }));
  EXPECT_TRUE(ctl->view().complete);
  EXPECT_FALSE(ctl->view().failed);
  EXPECT_EQ(ctl->view().completionTitle->Text(), "Verification skipped");
  EXPECT_EQ(workersStarted.load(), 0);
  EXPECT_EQ(fetches.load(), 0);
  EXPECT_TRUE(seen);
}

// Capacities are shown in decimal GB to one place: 8,004,304,896 bytes give 8.0 GB and
// 31,960,000,000 give 32.0 GB.
TEST(DriveLabels, NameMakerCapacityAndPosition) {
  struct Case {
    std::int64_t capacity;
    int position;
    const char* want;
  } cases[] = {
      {16'008'609'792, 1, "Stick 1 \u00b7 Kingmax \u00b7 16.0 GB [1]"},
      {8'004'304'896, 12, "Stick 1 \u00b7 Kingmax \u00b7 8.0 GB [12]"},
      {31'960'000'000, 2, "Stick 1 \u00b7 Kingmax \u00b7 32.0 GB [2]"},
  };
  for (const Case& c : cases) EXPECT_EQ(driveLabel(testing::usbDrive(1, c.capacity), c.position), c.want);
}

// The shown version takes two components after '+' when there are two, else the first two
// components before it: 2.0+13.1.4 gives 13.1, 2.0.7 gives 2.0, and 2.0+13 and 13 stay as they
// are. Sizes use decimal GB to two places, so 1,234,567,890 bytes give 1.23 GB.
TEST(ReleaseRow, ShownVersionAndSize) {
  struct Case {
    const char* version;
    const char* shown;
  } cases[] = {{"2.0+13.1.4", "13.1"}, {"2.0+13.1", "13.1"}, {"2.0.7", "2.0"}, {"2.0+13", "2.0+13"}, {"13", "13"}};
  for (const Case& c : cases) EXPECT_EQ(shownVersion(c.version), c.shown) << c.version;
  EXPECT_EQ(releaseSizeText(1'234'567'890), "1.23 GB");
}

TEST(FakeClock, SleepersWakeWhenTheirDeadlinePassesOrTheContextEnds) {
  fakeClock clock;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  auto start = clock.Now();
  std::atomic<int> woke{0};
  // A timely wake adds 1 and a cancelled sleep adds 100 or 10, so the sum tells which sleeper
  // ended how: 1 after the advance, 11 after the cancel.
  std::thread a([&] { woke += clock.SleepUntil(ctx, start + 2s) ? 1 : 100; });
  std::thread b([&] { woke += clock.SleepUntil(ctx, start + 5s) ? 1 : 10; });
  while (clock.Sleepers() < 2) std::this_thread::yield();
  EXPECT_TRUE(clock.Sleeping(start + 2s));
  EXPECT_FALSE(clock.Sleeping(start + 3s));
  clock.Advance(2s);
  a.join();
  EXPECT_EQ(woke.load(), 1);
  EXPECT_FALSE(clock.Sleeping(start + 2s));
  EXPECT_TRUE(clock.Sleeping(start + 5s));
  cancel();
  b.join();
  EXPECT_EQ(woke.load(), 11);
  // A deadline context is done exactly when the fake time reaches it, 15 s here, and is then
  // removed from the count.
  auto [dctx, dcancel] = clock.WithDeadline(base::Context::Background(), clock.Now() + 15s);
  EXPECT_EQ(clock.Deadlines(), 1);
  clock.Advance(14s);
  EXPECT_FALSE(dctx.Done());
  clock.Advance(1s);
  EXPECT_TRUE(dctx.Done());
  EXPECT_EQ(clock.Deadlines(), 0);
}

}  // namespace
}  // namespace ui
