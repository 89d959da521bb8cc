// Two real processes on loopback: this test is the interface, and worker::Start launches
// tarlume-usb-creator-testhooks in worker mode on a simulated Windows machine whose stick
// is a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "base/crypto.h"
#include "base/testing/log_capture.h"
#include "device/discovery.h"
#include "device/tests/machine.h"
#include "imaging/engine.h"
#include "imaging/tests/signed_image.h"
#include "worker/handshake.h"
#include "worker/serve.h"
#include "worker/session.h"

namespace worker {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using device::testing::Machine;

// A name under the reserved .invalid domain, so it can never resolve to a real host.
constexpr const char* kHost = "images.worker-test.invalid";

class EndToEnd : public ::testing::Test {
 public:
  // Large enough that the read-back outlasts a skip's trip over loopback.
  void Prepare(std::int64_t image_size) {
    // A fresh simulated machine per Prepare, so each run starts with an empty stick file.
    machine = std::make_unique<Machine>(device::testing::basicMachine());
    ::setenv("TARLUME_SIMULATED_WINDOWS", machine->file().c_str(), 1);
    image_path = machine->path("korvale.iso").string();
    // A new key pair per run; only the public key goes to the worker, base64-encoded.
    auto keys = base::Ed25519Generate().value();
    ::setenv("TARLUME_TEST_RELEASE_PUBLIC_KEY", base::Base64Encode(keys.public_key).c_str(), 1);
    ::setenv("TARLUME_TEST_IMAGE_HOST", kHost, 1);
    auto signed_image = imaging::testing::WriteSignedImage(image_path, image_size, kHost, keys.private_key);
    image = std::move(signed_image.bytes);
    // The first disk discovered is the stick the request targets, confirmed by the user.
    auto list = device::discover(machine->api(), base::Context::Background());
    ASSERT_TRUE(list && !list->empty());
    request.Device = list->front();
    request.Confirmed = true;
    request.Image = image_path;
    request.Release = std::move(signed_image.release);
  }

  // The real launch, with the worker's end recorded.
  StartOptions Options() {
    StartOptions o;
    o.executable = TARLUME_CLI_TESTHOOKS;
    // The job folder is recorded so tests can check that it is gone once the session ends.
    o.on_job_folder = [this](const std::string& f) { folder = f; };
    // Wraps the real launch: before_launch may rewrite the job file first, and the worker's end is
    // recorded as "" for success or its error message before the session's own handler runs.
    o.launcher = [this](const base::Context& ctx, const std::string& exe, const std::string& job,
                        OnWorkerExit on_exit) {
      if (before_launch) before_launch(job);
      return launch(ctx, exe, job, [this, on_exit](base::Error err) {
        exit_result.set_value(err.ok() ? "" : err.message());
        on_exit(err);
      });
    };
    return o;
  }
  // Waits up to 60 seconds for the worker to end; a worker still running reads as a failure
  // message.
  std::string WorkerExit() {
    auto f = exit_result.get_future();
    if (f.wait_for(60s) != std::future_status::ready) return "worker did not end";
    return f.get();
  }
  // Reads only as many bytes of the stick file as the image has, for a direct comparison.
  std::vector<std::uint8_t> Stick() { return machine->contents("stick1.img", image.size()); }

  std::unique_ptr<Machine> machine;
  std::vector<std::uint8_t> image;
  std::string image_path;
  imaging::Request request;
  std::string folder;
  // A promise can be set once, so a test that launches several workers replaces it between
  // launches.
  std::promise<std::string> exit_result;
  std::function<void(const std::string&)> before_launch;
  std::vector<std::string> stages;
};

TEST_F(EndToEnd, WritesTheStickAndReportsReady) {
  // Three whole chunks plus 4096 bytes, so the last chunk is partial.
  Prepare(3 * imaging::kDriveChunkSize + 4096);
  auto session = Start(
      base::Context::Background(), request.Device,
      [&](std::string_view stage, std::int64_t, std::int64_t) { stages.emplace_back(stage); }, Options());
  ASSERT_TRUE(session) << session.error().message();
  base::Error err =
      (*session)->Write(base::Context::Background(), request, [&](std::string_view stage, std::int64_t, std::int64_t) {
        // Progress arrives many times per stage; only a change of stage is recorded, so the list
        // holds each stage once.
        if (stages.empty() || stages.back() != stage) stages.emplace_back(stage);
      });
  ASSERT_FALSE(err) << err.message();
  // Ending the session lets the worker finish with status 0 and remove the job folder.
  session->reset();
  EXPECT_EQ(WorkerExit(), "");
  EXPECT_EQ(stages,
            (std::vector<std::string>{"Waiting for administrator permission", "Checking Korvale", "Preparing your USB",
                                      "Writing to USB", "Verifying installation USB", "Ready"}));
  EXPECT_TRUE(Stick() == image);
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(EndToEnd, SkipDuringTheReadBack) {
  // Sixteen chunks make the read-back last long enough for the skip to arrive during it.
  Prepare(16 * imaging::kDriveChunkSize);
  auto session = Start(
      base::Context::Background(), request.Device, [](auto, auto, auto) {}, Options());
  ASSERT_TRUE(session) << session.error().message();
  Session* s = session->get();
  std::thread skipper;
  bool skipped_once = false;
  base::Error err =
      s->Write(base::Context::Background(), request, [&](std::string_view stage, std::int64_t, std::int64_t) {
        if (stage == imaging::StageVerifying && !skipped_once) {
          skipped_once = true;
          // Skipping from another thread while Write is still blocked in it; the skip itself
          // reports no error.
          skipper = std::thread([s] { EXPECT_FALSE(s->SkipVerification()); });
        }
      });
  if (skipper.joinable()) skipper.join();
  // Write ends with the skipped-verification error, yet the stick already holds the whole image.
  EXPECT_TRUE(base::Is(err, imaging::ErrVerificationSkipped)) << err.message();
  session->reset();
  EXPECT_EQ(WorkerExit(), "");
  EXPECT_TRUE(Stick() == image);
}

TEST_F(EndToEnd, InterfaceClosingMidRunStopsTheWorker) {
  Prepare(16 * imaging::kDriveChunkSize);
  auto session = Start(
      base::Context::Background(), request.Device, [](auto, auto, auto) {}, Options());
  ASSERT_TRUE(session) << session.error().message();
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  base::Error err = (*session)->Write(ctx, request, [&](std::string_view stage, std::int64_t, std::int64_t) {
    // Cancelling at the first writing update stops the run part way through.
    if (stage == imaging::StageWriting) cancel();
  });
  EXPECT_TRUE(base::Is(err, base::ErrCanceled)) << err.message();
  session->reset();
  // The worker, cut off mid-run, exits with status 1, leaving the stick only partly written.
  EXPECT_EQ(WorkerExit(), "USB writer exited with status 1");
  auto written = Stick();
  EXPECT_FALSE(written == image);
  // Nothing more arrives once the worker has gone.
  std::this_thread::sleep_for(200ms);
  // After 200 ms the stick is unchanged, so no writes continue once the worker has exited.
  EXPECT_TRUE(Stick() == written);
}

TEST_F(EndToEnd, RequestsOutsideTheSessionSendNothing) {
  struct Case {
    const char* name;
    std::function<void(imaging::Request&)> change;
  } cases[] = {
      {"another drive", [](imaging::Request& r) { r.Device.Path = "\\\\.\\PhysicalDrive0"; }},
      {"unconfirmed", [](imaging::Request& r) { r.Confirmed = false; }},
  };
  for (const Case& c : cases) {
    Prepare(imaging::kDriveChunkSize);
    // Each case launches its own worker, so the single-use promise is replaced.
    exit_result = {};
    auto session = Start(
        base::Context::Background(), request.Device, [](auto, auto, auto) {}, Options());
    ASSERT_TRUE(session) << session.error().message();
    imaging::Request r = request;
    c.change(r);
    base::Error err = (*session)->Write(base::Context::Background(), r, [](auto, auto, auto) {});
    // A request naming another drive, or not confirmed, is refused before anything reaches the
    // worker, and the stick stays all zeros.
    EXPECT_TRUE(base::Is(err, ErrConfirmOriginal)) << c.name << ": " << err.message();
    session->reset();
    EXPECT_EQ(WorkerExit(), "USB writer exited with status 1") << c.name;
    EXPECT_TRUE(Stick() == std::vector<std::uint8_t>(image.size(), 0)) << c.name;
  }
}

TEST_F(EndToEnd, UnpluggedStickFailsTheAccessCheck) {
  Prepare(imaging::kDriveChunkSize);
  // Marking the disk absent before launch makes the worker's access check fail.
  machine->editDisk(1, [](device::testing::json& d) { d["present"] = false; });
  auto session = Start(
      base::Context::Background(), request.Device, [](auto, auto, auto) {}, Options());
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message(), "the selected USB drive is no longer connected");
  EXPECT_EQ(WorkerExit(), "USB writer exited with status 1");
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(EndToEnd, WorkerWithTheWrongTokenIsRefused) {
  Prepare(imaging::kDriveChunkSize);
  before_launch = [](const std::string& job_path) {
    std::ifstream in(job_path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto job = DecodeJob(text);
    ASSERT_TRUE(job);
    // Flipping one hex digit of the token gives the worker a wrong proof; the file is removed
    // first because WriteJobFile refuses to rewrite an existing file.
    job->Token[10] = job->Token[10] == 'a' ? 'b' : 'a';
    fs::remove(job_path);
    ASSERT_FALSE(WriteJobFile(job_path, *EncodeJob(*job)));
  };
  base::testing::LogCapture log;
  auto session = Start(
      base::Context::Background(), request.Device, [](auto, auto, auto) {}, Options());
  ASSERT_FALSE(session);
  // The interface cannot tell its worker from a stranger by a failed proof: that is logged,
  // and the session ends with the worker's end.
  EXPECT_EQ(session.error().message(), "USB writer exited with status 1");
  EXPECT_NE(log.Text().find("dropped a local connection that failed the USB writer token proof"), std::string::npos)
      << log.Text();
  EXPECT_EQ(WorkerExit(), "USB writer exited with status 1");
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(EndToEnd, InterfaceWithTheWrongTokenIsRefused) {
  Prepare(imaging::kDriveChunkSize);
  // The test plays the interface itself: its own listener, job folder and 32-byte token, written
  // hex-encoded into the job.
  auto listener = std::move(*net::Listener::Listen());
  auto dir = *MakeJobFolder();
  base::Bytes token = *base::RandomBytes(32);
  Job job;
  job.Request.Device = request.Device;
  job.Request.Confirmed = true;
  job.Session = true;
  job.Probe = true;
  job.Address = listener->Address();
  job.Token = base::HexLower(token);
  ASSERT_FALSE(WriteJobFile(JobFilePath(dir), *EncodeJob(job)));
  auto launched = launch(base::Context::Background(), TARLUME_CLI_TESTHOOKS, JobFilePath(dir),
                         [this](base::Error err) { exit_result.set_value(err.message()); });
  ASSERT_TRUE(launched);
  auto conn = listener->Accept();
  ASSERT_TRUE(conn);
  base::Bytes wrong = token;
  // Flipping the top bit of the first byte gives a token the worker's proof will not match.
  wrong[0] ^= 0x80;
  InterfaceHandshake hs(**conn, wrong);
  EXPECT_TRUE(base::Is(hs.Verify(), ErrAuthFailed));
  (void)hs.Answer();
  EXPECT_EQ(WorkerExit(), "USB writer exited with status 1");
  launched->reset();
  ASSERT_FALSE(RemoveJobFolder(dir));
}

TEST_F(EndToEnd, StrayConnectionFirstDoesNotBlockTheWorker) {
  Prepare(imaging::kDriveChunkSize);
  std::vector<std::unique_ptr<net::Conn>> strays;
  StartOptions o = Options();
  auto real = o.launcher;
  o.launcher = [&](const base::Context& ctx, const std::string& exe, const std::string& job, OnWorkerExit on_exit) {
    std::ifstream in(job);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto address = DecodeJob(text)->Address;
    // Three strangers connect to the interface's listener before the worker starts, and the last
    // sends 32 zero bytes; the session must still reach the real worker.
    for (int i = 0; i < 3; ++i) {
      auto c = net::Conn::Dial(address, base::Clock::now() + 5s);
      if (c) strays.push_back(std::move(*c));
    }
    (void)strays.back()->WriteAll(base::Bytes(32, 0));
    return real(ctx, exe, job, on_exit);
  };
  auto session = Start(
      base::Context::Background(), request.Device, [](auto, auto, auto) {}, o);
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_FALSE((*session)->Write(base::Context::Background(), request, [](auto, auto, auto) {}));
  session->reset();
  EXPECT_EQ(WorkerExit(), "");
  EXPECT_TRUE(Stick() == image);
}

}  // namespace
}  // namespace worker
