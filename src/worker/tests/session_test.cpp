// Both ends of a session in one process: the real interface side and the real worker
// side joined over loopback, with the drive work replaced by a scripted runner.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "base/crypto.h"
#include "base/file.h"
#include "base/testing/log_capture.h"
#include "worker/handshake.h"
#include "worker/image.h"
#include "worker/serve.h"
#include "worker/session.h"
#include "worker/skipped.h"
#include "imaging/engine.h"

namespace worker {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The single device every test treats as the selected drive. Requests, probes and the interface's
// own checks are compared against it, so editing a field changes what both sides accept.
// NothingIsMadeForAnEndedContextOrABadDrive clears its USB flag to get the "only physical USB
// drives are allowed" refusal.
safety::Device Stick() {
  return {
      "\\\\.\\PhysicalDrive2", "Cruzer", "SanDisk", "4C53", "usb:4C53", 16000000000, true, true, false, false, true};
}

// Stands in for the drive work on the worker side. Run dispatches on job.Probe: probe jobs go to
// `probe` and all other jobs to `write`. An unset function counts as success with no events. Skip
// counts skip requests and wakes any AwaitSkip waiter through the shared mutex and condition
// variable.
struct FakeRunner : JobRunner {
  // Scripted bodies for the two kinds of job; a test sets only the phase it cares about.
  std::function<base::Error(const base::Context&, const Job&, const EventWriter&)> probe, write;
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu and only ever incremented, so a skip that lands before AwaitSkip starts waiting
  // is still seen.
  int skips = 0;
  // Atomic because Run sets it on the worker's thread while tests read or poll it from their own
  // thread; it shows whether any non-probe job was ever run.
  std::atomic<bool> wrote{false};
  // Context handed to the latest write run, stored under mu.
  base::Context write_ctx = base::Context::Background();

  base::Error Run(const base::Context& ctx, const Job& job, const EventWriter& emit) override {
    // Probe jobs return before write_ctx and wrote are touched, so a run that only probes leaves
    // wrote false, which PreflightEndsAfterTheAccessCheck checks.
    if (job.Probe) return probe ? probe(ctx, job, emit) : base::Error();
    {
      std::lock_guard lock(mu);
      write_ctx = ctx;
    }
    // Set before the scripted body runs, so a test polling wrote knows the write has begun before
    // it sends anything that should cancel it.
    wrote = true;
    return write ? write(ctx, job, emit) : base::Error();
  }
  void Skip() override {
    std::lock_guard lock(mu);
    ++skips;
    // notify_all rather than notify_one, so every waiter rechecks the count.
    cv.notify_all();
  }
  // Waits for a skip or the end of the context.
  bool AwaitSkip(const base::Context& ctx) {
    // The done callback takes mu before notifying, so the wake-up cannot fall between a waiter's
    // predicate check and its sleep. Without it, a canceled context would only be noticed at the
    // 20 s limit.
    auto wake = ctx.OnDone([this] {
      std::lock_guard lock(mu);
      cv.notify_all();
    });
    std::unique_lock lock(mu);
    // wait_for returns the predicate's value, which is also true when the context is done, so `&&
    // skips > 0` reports only a real skip. A cancellation or the 20 s bound yields false, and the
    // caller treats false as "no skip arrived".
    return cv.wait_for(lock, 20s, [&] { return skips > 0 || ctx.Done(); }) && skips > 0;
  }
};

// Runs the worker side on a thread of this process as if it were the started worker.
class InProcessWorker final : public Launched {
 public:
  // The thread runs the real ServeWith on the job file the interface wrote and stores its result
  // in the shared slot, which is copied into the lambda so the test can read it after the session
  // is gone. It then reports the result through on_exit, as a real process exit would. runner is
  // captured by reference, so its Harness must outlive the session.
  InProcessWorker(std::string job, JobRunner& runner, OnWorkerExit on_exit, std::shared_ptr<base::Error> result)
      : thread_([job, &runner, on_exit, result] {
          *result = ServeWith(job, runner);
          on_exit(*result);
        }) {}
  // Joining here makes destroying the session block until ServeWith returns, which is why tests
  // read worker_result only after s->reset() or the session's scope ends.
  ~InProcessWorker() override { thread_.join(); }

 private:
  std::thread thread_;
};

// Connects one FakeRunner to Start through StartOptions and records what the interface reports.
// folder receives the job folder path so tests can check that it is removed. progress keeps every
// progress callback in order. before_launch can rewrite the job file before the worker reads it,
// and launched shows whether the launcher ran at all.
struct Harness {
  FakeRunner runner;
  // Starts as an empty (success) Error and is overwritten by the worker thread when ServeWith
  // returns.
  std::shared_ptr<base::Error> worker_result = std::make_shared<base::Error>();
  std::string folder;
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> progress;
  std::function<void(const std::string& job_path)> before_launch;
  std::atomic<bool> launched{false};

  StartOptions Options() {
    StartOptions o;
    o.executable = "in-process";
    // Captures the folder path so tests can check that it exists while the session is open and is
    // gone once it ends.
    o.on_job_folder = [this](const std::string& f) { folder = f; };
    o.launcher = [this](const base::Context&, const std::string&, const std::string& job,
                        OnWorkerExit on_exit) -> base::Result<std::unique_ptr<Launched>> {
      // Set first, so a test can tell that Start reached the launch step even when the launch
      // fails.
      launched = true;
      // Runs before the worker thread exists, so any change it makes to the job file is what the
      // worker reads.
      if (before_launch) before_launch(job);
      return std::unique_ptr<Launched>(new InProcessWorker(job, runner, on_exit, worker_result));
    };
    return o;
  }
  // The same recorder is passed to both Start and Write, so one list holds the whole sequence:
  // Start's own stage followed by the stages the worker relays.
  release::Progress Progress() {
    return [this](std::string_view stage, std::int64_t done, std::int64_t total) {
      progress.emplace_back(std::string(stage), done, total);
    };
  }
};

// The log text expected whenever a connection fails the token proof; tests search the captured log
// for it.
constexpr std::string_view kFailedProofLine = "dropped a local connection that failed the USB writer token proof";

// A request for exactly Stick() with confirmation set, which a session started on Stick() accepts.
// The image path and the Release strings are opaque values that are only passed through and
// compared.
imaging::Request WriteRequest() {
  imaging::Request r;
  r.Device = Stick();
  r.Confirmed = true;
  r.Image = "/tmp/image.iso";
  r.Release = {"cGF5bG9hZA==", "c2ln"};
  return r;
}

// Happy path through both real ends. Start adds a "Waiting for administrator permission" 0/1 stage
// before the worker's two events. Close is called twice, and the second call must be harmless.
// Once Close returns, the job folder must be gone.
TEST(Session, NormalRunRelaysProgressAndSucceeds) {
  Harness h;
  h.runner.write = [](const base::Context&, const Job& job, const EventWriter& emit) {
    imaging::Request want = WriteRequest();
    // The worker's job carries the interface's request field by field, and Session is unset on the
    // job that reaches the runner for the write.
    EXPECT_EQ(job.Request, (WireRequest{want.Device, want.Confirmed, want.Image, want.Release}));
    EXPECT_FALSE(job.Session);
    emit({.Stage = "Writing to USB", .Done = 1, .Total = 2});
    emit({.Stage = "Ready", .Done = 1, .Total = 1});
    return base::Error();
  };
  {
    auto s = Start(base::Context::Background(), Stick(), h.Progress(), h.Options());
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_TRUE(fs::exists(h.folder));
    base::Error err = (*s)->Write(base::Context::Background(), WriteRequest(), h.Progress());
    EXPECT_FALSE(err) << err.message();
    (*s)->Close();
    (*s)->Close();
    // Close alone removes the folder, before the session object is destroyed.
    EXPECT_FALSE(fs::exists(h.folder));
  }
  // The session was destroyed when the block ended, which joined the worker thread, so
  // worker_result is final here.
  EXPECT_FALSE(*h.worker_result) << h.worker_result->message();
  using P = std::tuple<std::string, std::int64_t, std::int64_t>;
  EXPECT_EQ(h.progress, (std::vector<P>{P{"Waiting for administrator permission", 0, 1}, P{"Writing to USB", 1, 2},
                                        P{"Ready", 1, 1}}));
}

// The runner announces the verify stage and then blocks in AwaitSkip. When the interface relays
// that stage, the progress callback calls SkipVerification from a new thread while Write is still
// waiting. The worker's error wraps VerificationSkipped with a prefix, yet the interface reports
// the fixed text "USB written; verification skipped" and keeps VerificationSkipped identifiable
// through base::Is.
TEST(Session, SkipDuringReadBack) {
  Harness h;
  h.runner.write = [&](const base::Context& ctx, const Job&, const EventWriter& emit) {
    emit({.Stage = "Verifying installation USB", .Done = 0, .Total = 8});
    if (!h.runner.AwaitSkip(ctx)) return base::Error::New("no skip arrived");
    return base::Errorf("read-back: {}", VerificationSkipped());
  };
  auto s = Start(base::Context::Background(), Stick(), h.Progress(), h.Options());
  ASSERT_TRUE(s) << s.error().message();
  std::thread skipper;
  Session* session = s->get();
  base::Error err = session->Write(base::Context::Background(), WriteRequest(),
                                   [&](std::string_view stage, std::int64_t, std::int64_t) {
                                     if (stage == "Verifying installation USB") {
                                       skipper = std::thread([session] { EXPECT_FALSE(session->SkipVerification()); });
                                     }
                                   });
  // Joined before any assertion so that the skipper's own expectation has finished; the thread
  // exists only if the verify stage was relayed.
  if (skipper.joinable()) skipper.join();
  EXPECT_TRUE(base::Is(err, VerificationSkipped())) << err.message();
  EXPECT_EQ(err.message(), "USB written; verification skipped");
  // Destroying the session joins the worker, after which its result can be read.
  s->reset();
  EXPECT_FALSE(*h.worker_result);
}

// Each case makes the request differ from what the session was started with: another serial, a
// capacity one larger, or no confirmation. Write must refuse with ErrConfirmOriginal without
// sending anything, so the runner never writes. Each case uses a fresh Harness so that no state
// carries over between cases.
TEST(Session, RequestsTheSessionDoesNotCarry) {
  struct Case {
    const char* name;
    std::function<void(imaging::Request&)> change;
  } cases[] = {
      {"another drive", [](imaging::Request& r) { r.Device.Serial = "OTHER"; }},
      {"another capacity", [](imaging::Request& r) { r.Device.Capacity += 1; }},
      {"unconfirmed", [](imaging::Request& r) { r.Confirmed = false; }},
  };
  for (const Case& c : cases) {
    Harness h;
    auto s = Start(base::Context::Background(), Stick(), h.Progress(), h.Options());
    ASSERT_TRUE(s) << s.error().message();
    imaging::Request r = WriteRequest();
    c.change(r);
    base::Error err = (*s)->Write(base::Context::Background(), r, h.Progress());
    EXPECT_TRUE(base::Is(err, ErrConfirmOriginal)) << c.name << ": " << err.message();
    s->reset();
    EXPECT_FALSE(h.runner.wrote) << c.name;
    // The worker saw its connection close without a request.
    EXPECT_TRUE(base::Is(*h.worker_result, base::ErrCanceled)) << c.name << ": " << h.worker_result->message();
  }
}

// A failing probe ends Start with exactly the worker's error text, and the job folder is cleaned
// up even though no session was returned.
TEST(Session, FailedAccessCheckEndsStartWithTheWorkersText) {
  Harness h;
  h.runner.probe = [](const base::Context&, const Job& job, const EventWriter&) {
    EXPECT_EQ(job.Request.Device, Stick());
    return base::Error::New("the selected USB drive is no longer connected");
  };
  auto s = Start(base::Context::Background(), Stick(), h.Progress(), h.Options());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "the selected USB drive is no longer connected");
  EXPECT_FALSE(fs::exists(h.folder));
}

// The first relayed progress event cancels the interface's context. Write then returns
// ErrCanceled, and the worker's write context ends as well. The runner's WaitFor returns early and
// ctx.Err() becomes the worker's result. writing proves the write body was really running when the
// cancellation arrived.
TEST(Session, InterfaceEndingTheRunCancelsTheWorkersJob) {
  Harness h;
  std::atomic<bool> writing{false};
  h.runner.write = [&](const base::Context& ctx, const Job&, const EventWriter& emit) {
    emit({.Stage = "Writing to USB", .Done = 0, .Total = 8});
    writing = true;
    ctx.WaitFor(20s);
    return ctx.Err();
  };
  auto s = Start(base::Context::Background(), Stick(), h.Progress(), h.Options());
  ASSERT_TRUE(s);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  base::Error err = (*s)->Write(ctx, WriteRequest(), [&](std::string_view, std::int64_t, std::int64_t) { cancel(); });
  EXPECT_TRUE(base::Is(err, base::ErrCanceled)) << err.message();
  s->reset();
  EXPECT_TRUE(writing);
  EXPECT_TRUE(base::Is(*h.worker_result, base::ErrCanceled)) << h.worker_result->message();
}

// Preflight runs only the read-only probe and then ends the session. It succeeds while the runner
// never writes and the folder is removed. The worker's session still ends with an error, because
// no request followed.
TEST(Session, PreflightEndsAfterTheAccessCheck) {
  Harness h;
  EXPECT_FALSE(Preflight(base::Context::Background(), Stick(), h.Progress(), h.Options()));
  EXPECT_FALSE(h.runner.wrote);
  EXPECT_FALSE(fs::exists(h.folder));
  // Closed without a request: the worker's session ends with status 1.
  EXPECT_TRUE(*h.worker_result);
}

// before_launch decodes the job file, changes the first character of the token (to 'b' if it was
// 'a', otherwise to 'a', so it always differs) and writes the file again. The worker then cannot
// pass the interface's proof. The interface logs the failed proof, and Start ends with the
// worker's own ErrClientAuthFailed.
TEST(Session, WorkerWithTheWrongTokenIsRefused) {
  Harness h;
  h.before_launch = [](const std::string& job_path) {
    std::ifstream in(job_path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto job = DecodeJob(text);
    ASSERT_TRUE(job);
    job->Token[0] = job->Token[0] == 'a' ? 'b' : 'a';
    fs::remove(job_path);
    ASSERT_FALSE(WriteJobFile(job_path, *EncodeJob(*job)));
  };
  base::testing::LogCapture log;
  auto s = Start(base::Context::Background(), Stick(), h.Progress(), h.Options());
  ASSERT_FALSE(s);
  // Its failed proof is logged; the session ends with the worker's own end.
  EXPECT_TRUE(base::Is(s.error(), ErrClientAuthFailed)) << s.error().message();
  EXPECT_NE(log.Text().find(kFailedProofLine), std::string::npos) << log.Text();
  EXPECT_FALSE(fs::exists(h.folder));
  EXPECT_TRUE(base::Is(*h.worker_result, ErrClientAuthFailed)) << h.worker_result->message();
}

// Reads the whole file and decodes it. An unreadable file yields empty text, and whether that
// fails is left to DecodeJob.
base::Result<Job> ReadJob(const std::string& job_path) {
  std::ifstream in(job_path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return DecodeJob(text);
}

// Sends a nonce and a wrong proof, as any local process could.
void FailTheProof(const Job& job) {
  // The stranger dials the listening address taken from the job file, which any local process
  // could learn.
  auto stranger = net::Conn::Dial(job.Address, base::Clock::now() + 5s);
  ASSERT_TRUE(stranger);
  // The same 32 junk bytes serve first as the stranger's nonce and then as its proof; the 32 bytes
  // read in between are the interface's side of the exchange.
  base::Bytes junk(32, 0x41);
  ASSERT_FALSE((*stranger)->WriteAll(junk));
  base::Bytes nonce(32);
  ASSERT_FALSE((*stranger)->ReadFull(nonce));
  ASSERT_FALSE((*stranger)->WriteAll(junk));
  std::uint8_t more[1];
  // The read must fail because the interface closed the connection right after the wrong proof.
  EXPECT_FALSE((*stranger)->Read(more));  // dropped after the wrong proof
}

// Runs `fn` on a thread of its own, as a started worker process would run.
struct Background final : Launched {
  // The destructor joins, so destroying the session waits for the scripted worker to finish.
  explicit Background(std::function<void()> fn) : thread_(std::move(fn)) {}
  ~Background() override { thread_.join(); }
  std::thread thread_;
};

// A launch whose worker is `script`, run in the background with the job it was given.
auto ScriptedLaunch(std::function<void(const Job&, const std::string& job_path, OnWorkerExit)> script) {
  // The launcher ignores the context and executable path. The script reads the job inside the
  // background thread and decides whether and when to call on_exit.
  return [script](const base::Context&, const std::string&, const std::string& job_path,
                  OnWorkerExit on_exit) -> base::Result<std::unique_ptr<Launched>> {
    return std::unique_ptr<Launched>(new Background([script, job_path, on_exit] {
      auto job = ReadJob(job_path);
      ASSERT_TRUE(job);
      script(*job, job_path, on_exit);
    }));
  };
}

// connect_wait is 2 s, and the real worker never connects. A stranger's failed proof is logged but
// must not become Start's result: the outcome is ErrStoppedBeforeConnecting, taken from the
// worker's exit.
TEST(Session, AStrangersFailedProofIsNeverTheOutcome) {
  Harness h;
  base::testing::LogCapture log;
  StartOptions o = h.Options();
  o.connect_wait = 2s;
  // The worker never connects; a stranger fails the proof meanwhile.
  o.launcher = ScriptedLaunch([](const Job& job, const std::string&, OnWorkerExit on_exit) {
    FailTheProof(job);
    on_exit({});  // then the worker ends without connecting
  });
  auto s = Start(base::Context::Background(), Stick(), h.Progress(), o);
  ASSERT_FALSE(s);
  EXPECT_TRUE(base::Is(s.error(), ErrStoppedBeforeConnecting)) << s.error().message();
  EXPECT_NE(log.Text().find(kFailedProofLine), std::string::npos) << log.Text();
}

// More silent strays than there are candidate slots connect before the worker does.
struct SilentStraysThenWorker final : Launched {
  // All dials happen on the worker's thread before ServeWith, so every stray is queued ahead of
  // the real worker. The strays are kept in the test's vector so that they stay open and silent
  // for the whole session.
  SilentStraysThenWorker(std::string job_path, JobRunner& runner, std::vector<std::unique_ptr<net::Conn>>& strays)
      : thread_([job_path, &runner, &strays] {
          auto job = ReadJob(job_path);
          ASSERT_TRUE(job);
          for (int i = 0; i < 24; ++i) {
            auto c = net::Conn::Dial(job->Address, base::Clock::now() + 5s);
            ASSERT_TRUE(c);
            strays.push_back(std::move(*c));
          }
          (void)ServeWith(job_path, runner);
        }) {}
  ~SilentStraysThenWorker() override { thread_.join(); }
  std::thread thread_;
};

// Even with the candidate slots filled by silent strays, Start must still accept the real worker
// and Write must succeed.
TEST(Session, SilentStraysNeverShutTheWorkerOut) {
  Harness h;
  std::vector<std::unique_ptr<net::Conn>> strays;
  StartOptions o = h.Options();
  o.launcher = [&](const base::Context&, const std::string&, const std::string& job,
                   OnWorkerExit) -> base::Result<std::unique_ptr<Launched>> {
    return std::unique_ptr<Launched>(new SilentStraysThenWorker(job, h.runner, strays));
  };
  auto s = Start(base::Context::Background(), Stick(), h.Progress(), o);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_FALSE((*s)->Write(base::Context::Background(), WriteRequest(), h.Progress()));
  // All 24 dials succeeded, so every stray was accepted at the socket level before the worker
  // connected.
  EXPECT_EQ(strays.size(), 24u);
}

TEST(Session, SilentStrayIsDroppedWhenItsProofIsLate) {
  Harness h;
  // Starts as a success, so the assertion below also fails if the script never reached the read.
  base::Result<std::size_t> silent_read = 0;
  StartOptions o = h.Options();
  // A 50 ms proof wait, compared with the stray's own 5 s read deadline, separates the interface
  // closing the stray from the stray giving up on its own.
  o.proof_wait = 50ms;
  o.launcher = ScriptedLaunch([&](const Job& job, const std::string& job_path, OnWorkerExit on_exit) {
    auto stray = net::Conn::Dial(job.Address, base::Clock::now() + 5s);
    ASSERT_TRUE(stray);
    // Says nothing and waits: the interface must end it long before the stray gives up,
    // and long before a handshake step's own limit of 10 s.
    (*stray)->SetReadDeadline(base::Clock::now() + 5s);
    std::uint8_t b[1];
    silent_read = (*stray)->Read(b);
    *h.worker_result = ServeWith(job_path, h.runner);
    on_exit(*h.worker_result);
  });
  auto s = Start(base::Context::Background(), Stick(), h.Progress(), o);
  ASSERT_TRUE(s) << s.error().message();
  ASSERT_FALSE(silent_read);
  // ErrEOF, rather than ErrTimeout, shows that the interface closed the connection instead of the
  // stray's own deadline expiring.
  EXPECT_TRUE(base::Is(silent_read.error(), net::ErrEOF)) << silent_read.error().message();
}

// One silent stray more than there are candidate slots: the oldest is closed at once to
// make room, and the others keep their slots. The proof wait never ends them here.
TEST(Session, AStrayBeyondTheSlotsClosesTheOldest) {
  Harness h;
  base::Result<std::size_t> oldest_read = 0;
  std::vector<base::Result<std::size_t>> others_read;
  StartOptions o = h.Options();
  // With a one-hour proof wait, only the pressure on the slots can close any stray here.
  o.proof_wait = 1h;
  o.launcher = ScriptedLaunch([&](const Job& job, const std::string& job_path, OnWorkerExit on_exit) {
    std::vector<std::unique_ptr<net::Conn>> strays;
    // The `<=` bound dials kMaxCandidates + 1 strays: strays[0] is the oldest, and
    // strays[1..kMaxCandidates] are the ones expected to keep their slots.
    for (std::size_t i = 0; i <= kMaxCandidates; ++i) {
      auto c = net::Conn::Dial(job.Address, base::Clock::now() + 5s);
      ASSERT_TRUE(c);
      strays.push_back(std::move(*c));
    }
    std::uint8_t b[1];
    // The test's own bound, well below a handshake step's limit of 10 s that would end
    // the stray anyway: making room for the newest ends it long before either.
    strays[0]->SetReadDeadline(base::Clock::now() + 5s);
    oldest_read = strays[0]->Read(b);
    // Every later stray was admitted before the oldest was closed: none has seen an end,
    // nor sees one in a moment's grace (a limit one short would be closing the second).
    auto grace = base::Clock::now() + 200ms;
    for (std::size_t i = 1; i < strays.size(); ++i) {
      strays[i]->SetReadDeadline(grace);
      others_read.push_back(strays[i]->Read(b));
    }
    *h.worker_result = ServeWith(job_path, h.runner);
    on_exit(*h.worker_result);
  });
  auto s = Start(base::Context::Background(), Stick(), h.Progress(), o);
  ASSERT_TRUE(s) << s.error().message();
  ASSERT_FALSE(oldest_read);
  EXPECT_TRUE(base::Is(oldest_read.error(), net::ErrEOF)) << oldest_read.error().message();
  // One result is recorded per surviving stray, which is kMaxCandidates in all.
  ASSERT_EQ(others_read.size(), kMaxCandidates);
  for (std::size_t i = 0; i < others_read.size(); ++i) {
    // Numbered i + 2 because others_read[0] belongs to strays[1], the second stray dialed.
    SCOPED_TRACE(::testing::Message() << "stray " << i + 2);
    ASSERT_FALSE(others_read[i]);
    // A timeout means the connection was still open when the grace period ended.
    EXPECT_TRUE(base::Is(others_read[i].error(), net::ErrTimeout)) << others_read[i].error().message();
  }
}

// Strays connect first: one stays silent, one speaks and reads what the interface says.
void RunStrays(const std::string& job_path, std::vector<std::unique_ptr<net::Conn>>& strays) {
  // The silent stray is dialed first and left open. The talker then runs a handshake with junk as
  // both nonce and proof. The 32 bytes it reads back must not equal the hex-decoded token, so a
  // stranger learns nothing from the interface's reply. Both connections are handed to the
  // caller's vector so they stay open.
  std::ifstream in(job_path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto job = DecodeJob(text);
  ASSERT_TRUE(job);
  auto silent = net::Conn::Dial(job->Address, base::Clock::now() + 5s);
  ASSERT_TRUE(silent);
  strays.push_back(std::move(*silent));
  auto talker = net::Conn::Dial(job->Address, base::Clock::now() + 5s);
  ASSERT_TRUE(talker);
  base::Bytes junk(32, 0x41);
  ASSERT_FALSE((*talker)->WriteAll(junk));
  base::Bytes reply(32);
  ASSERT_FALSE((*talker)->ReadFull(reply));
  ASSERT_FALSE((*talker)->WriteAll(junk));
  std::uint8_t more[1];
  EXPECT_FALSE((*talker)->Read(more));  // dropped after the wrong proof, nothing more sent
  // The job stores the token as hex text, so it is decoded before being compared with the raw
  // reply bytes.
  auto token = base::HexDecode(job->Token);
  EXPECT_NE(reply, *token);
  strays.push_back(std::move(*talker));
}

struct StraysThenWorker final : Launched {
  // RunStrays and ServeWith run on one thread, so the real worker connects only after both strays
  // have been handled.
  StraysThenWorker(std::string job, JobRunner& runner, std::vector<std::unique_ptr<net::Conn>>& strays)
      : thread_([job, &runner, &strays] {
          RunStrays(job, strays);
          (void)ServeWith(job, runner);
        }) {}
  ~StraysThenWorker() override { thread_.join(); }
  std::thread thread_;
};

// The strays neither block the session nor end it: Start and Write both succeed, both strays were
// recorded, and the talker's failed proof appears in the log.
TEST(Session, StrayConnectionsNeitherLearnNorBlock) {
  Harness h;
  std::vector<std::unique_ptr<net::Conn>> strays;
  StartOptions o = h.Options();
  o.launcher = [&](const base::Context&, const std::string&, const std::string& job,
                   OnWorkerExit) -> base::Result<std::unique_ptr<Launched>> {
    return std::unique_ptr<Launched>(new StraysThenWorker(job, h.runner, strays));
  };
  base::testing::LogCapture log;
  auto s = Start(base::Context::Background(), Stick(), h.Progress(), o);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_FALSE((*s)->Write(base::Context::Background(), WriteRequest(), h.Progress()));
  EXPECT_EQ(strays.size(), 2u);
  EXPECT_NE(log.Text().find(kFailedProofLine), std::string::npos) << log.Text();
}

// A plain Launched has no thread, so nothing is joined. In "never connects", on_exit is never
// called and the 300 ms connect_wait expires with ErrTimedOut. In "ends without connecting",
// on_exit is called inside the launcher, before Start begins waiting, and gives
// ErrStoppedBeforeConnecting. In both cases the folder must be removed.
TEST(Session, WaitEnds) {
  struct Case {
    const char* name;
    std::function<void(OnWorkerExit)> launch;
    base::Error want;
  } cases[] = {
      {"never connects", [](OnWorkerExit) {}, ErrTimedOut},
      {"ends without connecting", [](OnWorkerExit e) { e({}); }, ErrStoppedBeforeConnecting},
  };
  for (const Case& c : cases) {
    Harness h;
    StartOptions o = h.Options();
    o.connect_wait = 300ms;
    // Captures the case by reference; this is valid because Start calls the launcher within the
    // same loop iteration.
    o.launcher = [&](const base::Context&, const std::string&, const std::string&,
                     OnWorkerExit on_exit) -> base::Result<std::unique_ptr<Launched>> {
      c.launch(on_exit);
      return std::make_unique<Launched>();
    };
    auto s = Start(base::Context::Background(), Stick(), h.Progress(), o);
    ASSERT_FALSE(s) << c.name;
    EXPECT_TRUE(base::Is(s.error(), c.want)) << c.name << ": " << s.error().message();
    EXPECT_FALSE(fs::exists(h.folder)) << c.name;
  }
}

// The launcher's error must come back unchanged and still match through base::Is, with the folder
// removed.
TEST(Session, LaunchFailureIsReturnedAsIs) {
  Harness h;
  StartOptions o = h.Options();
  base::Error declined = base::Error::New("The operation was canceled by the user.");
  o.launcher = [&](const base::Context&, const std::string&, const std::string&,
                   OnWorkerExit) -> base::Result<std::unique_ptr<Launched>> { return base::Fail(declined); };
  auto s = Start(base::Context::Background(), Stick(), h.Progress(), o);
  ASSERT_FALSE(s);
  EXPECT_TRUE(base::Is(s.error(), declined));
  EXPECT_FALSE(fs::exists(h.folder));
}

// Both refusals happen before anything is made. An ended context gives ErrCanceled, and a non-USB
// device gives the fixed message. No folder is created, no launch happens and no progress is
// reported, so these checks come before Start's first progress stage.
TEST(Session, NothingIsMadeForAnEndedContextOrABadDrive) {
  Harness h;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  auto s = Start(ctx, Stick(), h.Progress(), h.Options());
  ASSERT_FALSE(s);
  EXPECT_TRUE(base::Is(s.error(), base::ErrCanceled));
  safety::Device internal = Stick();
  internal.USB = false;
  s = Start(base::Context::Background(), internal, h.Progress(), h.Options());
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "only physical USB drives are allowed");
  EXPECT_TRUE(h.folder.empty());
  EXPECT_FALSE(h.launched);
  EXPECT_TRUE(h.progress.empty());
}

// A scripted worker: handshake with the job's token, then whatever the case sends.
struct ScriptedWorker final : Launched {
  // Performs the real worker-side connection check and handshake, then gives the open connection
  // and the job's hex token to the case's script, which can send what the real worker never would.
  ScriptedWorker(std::string job_path, std::function<void(net::Conn&, const std::string& token)> script)
      : thread_([job_path, script] {
          std::ifstream in(job_path);
          std::string text((std::istreambuf_iterator<char>(in)), {});
          auto job = DecodeJob(text);
          ASSERT_TRUE(job);
          // The handshake uses the token returned by the connection check, while the script gets
          // the job's hex text, which is the form events carry in their Token field.
          auto target = CheckJobConnection(*job);
          ASSERT_TRUE(target);
          auto conn = net::Conn::Dial(target->Address, base::Clock::now() + 5s);
          ASSERT_TRUE(conn);
          ASSERT_FALSE(WorkerHandshake(**conn, target->Token));
          script(**conn, job->Token);
        }) {}
  ~ScriptedWorker() override { thread_.join(); }
  std::thread thread_;
};

// Write errors are discarded, so a script keeps running to its end even after the interface has
// hung up.
void Send(net::Conn& c, Event e) { (void)c.WriteAll(base::AsBytes(EncodeEvent(e))); }

// With during_write false, the scripted message must make Start fail. With it true, Start must
// succeed and the message must make Write fail. The error text is compared exactly in both cases.
TEST(Session, EventsTheInterfaceRefuses) {
  struct Case {
    const char* name;
    std::function<void(net::Conn&, const std::string&)> script;
    bool during_write;
    std::string want;
  } cases[] = {
      {"event token differs by one character",
       [](net::Conn& c, const std::string& t) {
         std::string bad = t;
         // Flips the last character between '0' and other values, so the token always differs by
         // exactly one character.
         bad.back() = bad.back() == '0' ? '1' : '0';
         Send(c, {.Ready = true, .Token = bad});
       },
       false, "USB writer authentication failed"},
      {"final without error before ready",
       [](net::Conn& c, const std::string& t) { Send(c, {.Token = t, .Finished = true}); }, false,
       "USB writer stopped before its access check"},
      {"ready and finished with an error count as final",
       [](net::Conn& c, const std::string& t) {
         Send(c, {.Ready = true, .Token = t, .Error = "nope", .Finished = true});
       },
       false, "nope"},
      {"gone before ready", [](net::Conn& c, const std::string&) { c.Close(); }, false, "USB writer disconnected: EOF"},
      {"malformed event",
       [](net::Conn& c, const std::string&) { (void)c.WriteAll(base::AsBytes(std::string("{\"done\":\"x\"}\n"))); },
       false, "USB writer disconnected: invalid USB writer data: \"done\" in event must be a whole number"},
      {"ready during the write",
       [](net::Conn& c, const std::string& t) {
         Send(c, {.Ready = true, .Token = t});
         // Reads four bytes of the interface's request, so the second ready event is sent only
         // once the write has begun.
         std::uint8_t frame[4];
         (void)c.ReadFull(frame);
         Send(c, {.Ready = true, .Token = t});
       },
       true, "unexpected USB writer reply"},
      {"worker ends mid-write",
       [](net::Conn& c, const std::string& t) {
         Send(c, {.Ready = true, .Token = t});
         std::uint8_t frame[4];
         (void)c.ReadFull(frame);
         // One valid progress event followed by a close must end Write with an EOF error, not
         // success.
         Send(c, {.Token = t, .Stage = "Writing to USB", .Done = 1, .Total = 9});
         c.Close();
       },
       true, "USB writer disconnected: EOF"},
  };
  for (const Case& c : cases) {
    Harness h;
    StartOptions o = h.Options();
    // Captures the case by reference; the launcher runs within this iteration's Start.
    o.launcher = [&](const base::Context&, const std::string&, const std::string& job,
                     OnWorkerExit) -> base::Result<std::unique_ptr<Launched>> {
      return std::unique_ptr<Launched>(new ScriptedWorker(job, c.script));
    };
    auto s = Start(base::Context::Background(), Stick(), h.Progress(), o);
    base::Error err;
    if (!c.during_write) {
      ASSERT_FALSE(s) << c.name;
      err = s.error();
    } else {
      ASSERT_TRUE(s) << c.name << ": " << s.error().message();
      err = (*s)->Write(base::Context::Background(), WriteRequest(), h.Progress());
    }
    EXPECT_EQ(err.message(), c.want) << c.name;
  }
}

// A scripted interface for the worker's side: listens, writes the job file, and talks.
struct FakeInterface {
  // Plays the interface for tests of the worker. It listens, makes a random 32-byte token and
  // writes a job file into a fresh folder. When the given job has no address, it is replaced by a
  // session probe job for Stick() that carries this listener's address and the token in lowercase
  // hex. A job with an address is written as given. The destructor removes the folder.
  std::unique_ptr<net::Listener> listener;
  std::string dir;
  std::string job_path;
  base::Bytes token;

  explicit FakeInterface(Job job = {}) {
    listener = std::move(*net::Listener::Listen());
    token = *base::RandomBytes(32);
    dir = *MakeJobFolder();
    job_path = JobFilePath(dir);
    // SessionJobMustProbeFirst passes a job with Session set but no address, so it too gets this
    // default, including Probe, and that test then rewrites the file itself.
    if (job.Address.empty()) {
      job.Request.Device = Stick();
      job.Request.Confirmed = true;
      job.Session = true;
      job.Probe = true;
      job.Address = listener->Address();
      job.Token = base::HexLower(token);
    }
    EXPECT_FALSE(WriteJobFile(job_path, *EncodeJob(job)));
  }
  ~FakeInterface() { (void)RemoveJobFolder(dir); }

  // Accepts one connection and runs the interface's side of the handshake: Verify checks the
  // worker's proof, and Answer sends the interface's own. Failures are recorded only as
  // expectations, and the connection is returned either way.
  std::unique_ptr<net::Conn> AcceptAndAuthenticate(base::ByteView with_token) {
    auto c = listener->Accept();
    EXPECT_TRUE(c);
    InterfaceHandshake hs(**c, with_token);
    EXPECT_FALSE(hs.Verify());
    EXPECT_FALSE(hs.Answer());
    return std::move(*c);
  }
  // Reads until Read fails, which happens when the worker closes the connection, so this returns
  // only after the worker has finished. It then splits the text on '\n', which every event is
  // expected to end with, and decodes each line.
  static std::vector<Event> ReadEvents(net::Conn& c) {
    std::string all;
    for (;;) {
      std::uint8_t buf[4096];
      auto n = c.Read(buf);
      if (!n) break;
      all.append(reinterpret_cast<char*>(buf), *n);
    }
    std::vector<Event> events;
    std::size_t at = 0;
    while (at < all.size()) {
      auto nl = all.find('\n', at);
      events.push_back(*DecodeEvent(all.substr(at, nl - at)));
      at = nl + 1;
    }
    return events;
  }
};

// Encodes a request in the same wire form the interface sends, so tests can feed the worker
// directly.
std::string RequestBody(const imaging::Request& r) {
  return *EncodeRequest({r.Device, r.Confirmed, r.Image, r.Release});
}

// Frames the body and fails the test if the write fails.
void SendFrame(net::Conn& c, const std::string& body) { ASSERT_FALSE(c.WriteAll(base::AsBytes(*EncodeFrame(body)))); }

// In both cases the worker reports ready, then sends one error event carrying the interface's
// token and returns the same error. The runner never writes.
TEST(Worker, RefusesARequestForAnotherDriveOrUnconfirmed) {
  struct Case {
    const char* name;
    std::function<void(imaging::Request&)> change;
    const char* text;
  } cases[] = {
      {"another drive", [](imaging::Request& r) { r.Device.Capacity -= 4096; },
       "the USB selection changed after authentication"},
      {"unconfirmed", [](imaging::Request& r) { r.Confirmed = false; }, "USB operation was not confirmed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInterface fi;
    FakeRunner runner;
    base::Error result;
    std::thread worker([&] { result = ServeWith(fi.job_path, runner); });
    auto conn = fi.AcceptAndAuthenticate(fi.token);
    imaging::Request r = WriteRequest();
    c.change(r);
    SendFrame(*conn, RequestBody(r));
    auto events = FakeInterface::ReadEvents(*conn);
    worker.join();
    EXPECT_EQ(result.message(), c.text);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(KindOf(events[0]), EventKind::kReady);
    EXPECT_EQ(events[1].Error, c.text);
    EXPECT_EQ(events[1].Token, base::HexLower(fi.token));
    EXPECT_FALSE(runner.wrote);
  }
}

TEST(Worker, InterfaceWithTheWrongTokenIsRefused) {
  FakeInterface fi;
  FakeRunner runner;
  base::Error result;
  std::thread worker([&] { result = ServeWith(fi.job_path, runner); });
  auto c = fi.listener->Accept();
  ASSERT_TRUE(c);
  base::Bytes wrong = fi.token;
  // Flips one bit, so the token differs in exactly one byte.
  wrong[5] ^= 1;
  InterfaceHandshake hs(**c, wrong);
  // Verify fails because the worker's proof was made with the real token. Answering with the wrong
  // token anyway must make the worker end with ErrClientAuthFailed.
  EXPECT_TRUE(base::Is(hs.Verify(), ErrAuthFailed));  // the worker's proof does not fit the wrong token
  // Answer anyway, as an impostor would.
  (void)hs.Answer();
  worker.join();
  EXPECT_TRUE(base::Is(result, ErrClientAuthFailed)) << result.message();
}

// Once the request frame is in, any further input other than the skip byte 'S', or closing the
// connection, must cancel the worker's running write. The runner waits on its context for up to 20
// s and returns ctx.Err(), so the worker's result is ErrCanceled.
TEST(Worker, ConnectionEventsCancelTheRunningWrite) {
  struct Case {
    const char* name;
    std::function<void(net::Conn&)> after_frame;
  } cases[] = {
      {"byte other than S", [](net::Conn& c) { (void)c.WriteAll(base::AsBytes(std::string("X"))); }},
      {"second frame", [](net::Conn& c) { (void)c.WriteAll(base::AsBytes(*EncodeFrame("{}"))); }},
      {"closed connection", [](net::Conn& c) { c.Close(); }},
  };
  for (const Case& c : cases) {
    FakeInterface fi;
    FakeRunner runner;
    runner.write = [&](const base::Context& ctx, const Job&, const EventWriter& emit) {
      emit({.Stage = "Writing to USB", .Done = 0, .Total = 8});
      ctx.WaitFor(20s);
      return ctx.Err();
    };
    base::Error result;
    std::thread worker([&] { result = ServeWith(fi.job_path, runner); });
    auto conn = fi.AcceptAndAuthenticate(fi.token);
    SendFrame(*conn, RequestBody(WriteRequest()));
    std::uint8_t first[1];
    // Reading one byte of output shows that the worker has begun answering the request.
    ASSERT_TRUE(conn->Read(first));  // the ready event is on its way
    while (!runner.wrote) std::this_thread::sleep_for(5ms);
    c.after_frame(*conn);
    worker.join();
    EXPECT_TRUE(base::Is(result, base::ErrCanceled)) << c.name << ": " << result.message();
  }
}

// An 'S' byte after the request must reach runner.Skip. The write returns VerificationSkipped, and
// the worker counts that as success: its final event is marked Finished and Skipped and carries no
// error text.
TEST(Worker, SkipBytesReachTheRunner) {
  FakeInterface fi;
  FakeRunner runner;
  runner.write = [&](const base::Context& ctx, const Job&, const EventWriter&) {
    if (!runner.AwaitSkip(ctx)) return base::Error::New("no skip");
    return VerificationSkipped();
  };
  base::Error result;
  std::thread worker([&] { result = ServeWith(fi.job_path, runner); });
  auto conn = fi.AcceptAndAuthenticate(fi.token);
  SendFrame(*conn, RequestBody(WriteRequest()));
  // The 'S' may arrive before AwaitSkip starts waiting; the skips counter keeps it.
  ASSERT_FALSE(conn->WriteAll(base::AsBytes(std::string("S"))));
  auto events = FakeInterface::ReadEvents(*conn);
  worker.join();
  EXPECT_FALSE(result) << result.message();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[1].Finished);
  EXPECT_TRUE(events[1].Skipped);
  EXPECT_TRUE(events[1].Error.empty());
}

// The interface waits 400 ms after the handshake before sending the request. The write's deadline
// must be at least two hours after the request was sent, while the probe's deadline is earlier. If
// the write's two hours were counted from the worker's start, its deadline would fall about 400 ms
// before sent + 2h, and the first expectation would fail.
TEST(Worker, WriteTimeLimitStartsAtTheRequest) {
  FakeInterface fi;
  FakeRunner runner;
  std::optional<base::Clock::time_point> probe_deadline, write_deadline;
  runner.probe = [&](const base::Context& ctx, const Job&, const EventWriter&) {
    probe_deadline = ctx.Deadline();
    return base::Error();
  };
  runner.write = [&](const base::Context& ctx, const Job&, const EventWriter&) {
    write_deadline = ctx.Deadline();
    return base::Error();
  };
  base::Error result;
  std::thread worker([&] { result = ServeWith(fi.job_path, runner); });
  auto conn = fi.AcceptAndAuthenticate(fi.token);
  // A slow download on the interface side before the request goes out.
  std::this_thread::sleep_for(400ms);
  auto sent = base::Clock::now();
  SendFrame(*conn, RequestBody(WriteRequest()));
  (void)FakeInterface::ReadEvents(*conn);
  worker.join();
  ASSERT_FALSE(result) << result.message();
  ASSERT_TRUE(probe_deadline && write_deadline);
  // Counted from the worker's start, the write would have lost the 400 ms spent waiting.
  EXPECT_GE(*write_deadline, sent + 2h);
  EXPECT_LT(*probe_deadline, sent + 2h);
}

TEST(Worker, SessionJobMustProbeFirst) {
  // Constructed with Session set and no address, so it takes the default probe job; the job file
  // is rewritten below without Probe.
  FakeInterface probe_less([] {
    Job j;
    j.Session = true;
    return j;
  }());
  // Rewrite with the listener's own address now that it exists.
  Job job;
  job.Request.Device = Stick();
  job.Request.Confirmed = true;
  job.Session = true;
  job.Address = probe_less.listener->Address();
  job.Token = base::HexLower(probe_less.token);
  fs::remove(probe_less.job_path);
  ASSERT_FALSE(WriteJobFile(probe_less.job_path, *EncodeJob(job)));
  FakeRunner runner;
  base::Error result;
  std::thread worker([&] { result = ServeWith(probe_less.job_path, runner); });
  auto conn = probe_less.AcceptAndAuthenticate(probe_less.token);
  // No request is sent; ReadEvents returns once the worker closes after its single error event.
  auto events = FakeInterface::ReadEvents(*conn);
  worker.join();
  EXPECT_TRUE(base::Is(result, ErrMustProbeFirst));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Error, "writer sessions must begin with a read-only check");
  EXPECT_FALSE(runner.wrote);
}

// Each malformed job file must fail inside ServeWith before any connection is made; the runner is
// never reached. An empty want means only failure is required, without a fixed text. A missing
// file's error must name the path.
TEST(Worker, BadJobFilesFailBeforeConnecting) {
  FakeRunner runner;
  auto dir = *MakeJobFolder();
  struct Case {
    const char* name;
    std::string content;
    std::string want;
  } cases[] = {
      {"localhost",
       R"({"request":{},"session":true,"probe":true,"address":"localhost:1","token":")" + std::string(64, 'a') + "\"}",
       "invalid worker connection"},
      {"second value", R"({"address":"127.0.0.1:1"} {})", "invalid trailing USB writer data"},
      {"extra key in device", R"({"request":{"device":{"bus":1}}})",
       R"(invalid USB writer data: unknown field "bus" in device)"},
      {"complete only beyond the limit", "{\"address\":\"" + std::string(kMaxMessage, 'x') + "\"}", ""},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Each case gets its own file in the shared folder, so no case reads another's content.
    std::string path = dir + "/job" + std::to_string(i++);
    ASSERT_FALSE(WriteJobFile(path, c.content));
    base::Error err = ServeWith(path, runner);
    ASSERT_TRUE(err) << c.name;
    if (!c.want.empty()) {
      EXPECT_EQ(err.message(), c.want) << c.name;
    }
  }
  base::Error missing = ServeWith(dir + "/missing.json", runner);
  EXPECT_TRUE(missing);
  EXPECT_NE(missing.message().find("missing.json"), std::string::npos);
  ASSERT_FALSE(RemoveJobFolder(dir));
}

// A job path naming a FIFO or a folder is refused at once; a FIFO never stalls the worker.
TEST(Worker, JobFileMustBeARegularFile) {
  FakeRunner runner;
  auto dir = *MakeJobFolder();
  const std::string fifo = dir + "/request.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Each path is checked in turn: the FIFO, then the folder.
  for (const std::string& path : {fifo, dir}) {
    auto served = std::async(std::launch::async, [&] { return ServeWith(path, runner); });
    if (served.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << path << ": the worker is stuck opening its job file";
      // A writer's open and close lets the stuck open return.
      ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    base::Error err = served.get();
    EXPECT_TRUE(base::Is(err, ErrJobNotLocalFile)) << path << ": " << err.message();
  }
  // The error's text is fixed and checked separately from the base::Is matches above.
  EXPECT_EQ(ErrJobNotLocalFile.message(), "the USB writer request must be a local file");
  ASSERT_FALSE(RemoveJobFolder(dir));
}

}  // namespace
}  // namespace worker
