/*
 * Tests the engine against a FakeBackend that records each back-end call and each FakeDrive file
 * operation into one ordered Log, with per-operation hooks that see the call's number and can fail
 * it, and a setting that hides the drive at a chosen discovery. EngineTest builds a signed image
 * and matching request through UseImage and runs the engine through Run, which stores every
 * progress report and lets a test act on it through on_report to cancel or skip mid-run. Tests
 * compare the bytes on the drive, the call order, the progress sequence, error text and wrapping,
 * and that the back end is closed once, last, and only after the drive file.
 */
#include "imaging/engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <algorithm>
#include <map>
#include <optional>
#include <thread>

#include "base/testing/progress_report.h"
#include "imaging/tests/signed_image.h"
#include "release/codec.h"

namespace imaging {
namespace {

namespace fs = std::filesystem;
using std::chrono::hours;

// kChunk mirrors the engine's 4 MiB drive chunk, so image sizes below are expressed in engine
// chunks.
constexpr std::int64_t MiB = 1 << 20;
constexpr std::int64_t kChunk = 4 * MiB;
constexpr const char* kHost = "images.engine-test.invalid";

// Everything the fake back end and its drive file did, in order.
using Log = std::vector<std::string>;

// A drive held in memory. Every transfer must start on a 4 KiB boundary with a length
// that is a multiple of 4 KiB, as raw drive access without system buffering demands.
// What outlives the drive file the engine owns and destroys.
struct DriveState {
  // Grows as writes land past its end; held outside FakeDrive so tests can inspect it after the
  // engine destroys the file.
  std::vector<std::uint8_t> data;
  int closes = 0;
  // Sticky: one misaligned transfer anywhere sets it for the rest of the run.
  bool misaligned = false;
};

class FakeDrive final : public base::File {
 public:
  // data_ refers to state.data, so writes persist in DriveState.
  FakeDrive(DriveState& state, Log& log) : state_(state), data_(state.data), log_(log) {}
  base::Result<std::size_t> Read(std::span<std::uint8_t> buf) override {
    log_.push_back("read");
    Aligned(buf.data(), buf.size());
    if (read_error) return base::Fail(read_error);
    // Clamps to the bytes left; a position past the end reads zero bytes.
    std::size_t n = std::min(buf.size(), data_.size() - std::min(pos_, data_.size()));
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buf.begin());
    // Overwrites what was read with 0xAA after the copy, so the read-back hash differs from the
    // image while the stored data stays intact.
    if (corrupt_reads) std::ranges::fill(buf.first(n), 0xAA);
    pos_ += n;
    return n;
  }
  base::Result<std::size_t> Write(std::span<const std::uint8_t> buf) override {
    log_.push_back("write");
    Aligned(buf.data(), buf.size());
    if (write_error) return base::Fail(write_error);
    // Caps bytes moved per call; with write_step 0 every call returns 0, which the engine reports
    // as a short write.
    std::size_t n = std::min(buf.size(), write_step);
    if (data_.size() < pos_ + n) data_.resize(pos_ + n);
    std::copy_n(buf.begin(), n, data_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ += n;
    return n;
  }
  base::Error SeekStart() override {
    log_.push_back("seek");
    pos_ = 0;
    return {};
  }
  base::Result<base::FileIdentity> Stat() override { return base::FileIdentity{}; }
  base::Error Sync() override { return {}; }
  // Counts every call, failing ones included, and returns close_error.
  base::Error Close() override {
    log_.push_back("close file");
    ++state_.closes;
    return close_error;
  }

  base::Error read_error, write_error, close_error;
  std::size_t write_step = SIZE_MAX;  // bytes moved per write call; 0 reports a short write
  bool corrupt_reads = false;

 private:
  void Aligned(const void* p, std::size_t n) {
    // Flags a start address not on a 4096 boundary, a length not a multiple of 4096, or a length
    // above one engine chunk.
    if (reinterpret_cast<std::uintptr_t>(p) % 4096 != 0 || n % 4096 != 0 || n > kChunk) state_.misaligned = true;
  }
  DriveState& state_;
  std::vector<std::uint8_t>& data_;
  std::size_t pos_ = 0;
  Log& log_;
};

// A scripted back end: each operation may be given a hook that sees the call's number
// (from 1) and may fail it.
class FakeBackend final : public device::Backend {
 public:
  explicit FakeBackend(safety::Device selected) : drive_(std::move(selected)) {}

  // Rejects any file other than the one Open returned and any device other than the selected one
  // before consulting the hook.
  base::Error CheckHandle(device::File& file, const safety::Device& d) override {
    Record("CheckHandle");
    if (&file != opened) return base::Error::New("not the opened drive file");
    if (d != drive_) return base::Error::New("not the selected drive");
    return Hook("CheckHandle");
  }
  base::Error Close() override {
    Record("Close");
    // True when a drive file was opened and has not yet been closed when the back end closes.
    file_open_at_close = opened && drive.closes == 0;
    return Hook("Close");
  }
  base::Result<std::vector<safety::Device>> Discover(const base::Context&) override {
    Record("Discover");
    if (base::Error err = Hook("Discover")) return base::Fail(err);
    // The count is already incremented, so hide_drive_at 1 hides the first discovery; 0 never
    // matches.
    if (hide_drive_at == calls["Discover"]) return std::vector<safety::Device>{};
    return std::vector<safety::Device>{drive_};
  }
  base::Error Flush(device::File&) override {
    Record("Flush");
    return Hook("Flush");
  }
  base::Result<std::unique_ptr<device::File>> Open(const base::Context&, const safety::Device&) override {
    Record("Open");
    if (base::Error err = Hook("Open")) return base::Fail(err);
    // Each Open makes a new file sharing the same drive state and log.
    auto f = std::make_unique<FakeDrive>(drive, log);
    opened = f.get();
    // Runs on every opened file, letting a test set its error or transfer fields.
    if (setup_file) setup_file(*f);
    return std::unique_ptr<device::File>(std::move(f));
  }
  base::Error Prepare(const base::Context&, const safety::Device&) override {
    Record("Prepare");
    return Hook("Prepare");
  }
  base::Error Release(const base::Context&, const safety::Device&) override {
    Record("Release");
    return Hook("Release");
  }

  std::map<std::string, std::function<base::Error(int)>> hooks;
  std::function<void(FakeDrive&)> setup_file;
  int hide_drive_at = 0;  // the discovery that no longer lists the drive
  std::map<std::string, int> calls;
  Log log;
  DriveState drive;
  const void* opened = nullptr;  // the drive file the engine was given
  bool file_open_at_close = false;

 private:
  void Record(const std::string& op) {
    log.push_back(op);
    ++calls[op];
  }
  base::Error Hook(const std::string& op) {
    auto it = hooks.find(op);
    // Passes the count already bumped by Record, so a hook's first call sees 1.
    return it == hooks.end() ? base::Error{} : it->second(calls[op]);
  }
  safety::Device drive_;
};

using base::testing::Report;

// Returns an equal device on each call; the fake back end compares the engine's device against it
// with !=, and its capacity is 16 << 30 bytes.
safety::Device Drive() {
  return safety::Device{"\\\\.\\PhysicalDrive3",
                        "Cruzer",
                        "SanDisk",
                        "SN-1",
                        "usb-1",
                        std::int64_t{16} << 30,
                        true,
                        true,
                        false,
                        false,
                        true};
}

class EngineTest : public ::testing::Test {
 public:
  void SetUp() override {
    fs::create_directories(dir);
    keys = base::Ed25519Generate().value();
    backend = std::make_shared<FakeBackend>(Drive());
    engine.Backend = backend;
    engine.Key = keys.public_key;
    engine.Host = kHost;
    // One chunk plus one sector, so the default run writes and reads two chunks.
    UseImage(kChunk + 4096);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Writes an image of `size` bytes and a request whose envelope describes it.
  void UseImage(std::int64_t size) {
    fs::path path = dir / "korvale.iso";
    // The returned bytes are what the drive must hold after a good run.
    auto signed_image = testing::WriteSignedImage(path, size, kHost, keys.private_key);
    image = std::move(signed_image.bytes);
    request.Device = Drive();
    request.Confirmed = true;
    request.Image = path.string();
    request.Release = std::move(signed_image.release);
  }

  base::Error Run() {
    // Records every report before handing it to on_report, so a hook that cancels or skips sees
    // its own report already stored.
    return engine.Run(ctx, request, [this](std::string_view stage, std::int64_t done, std::int64_t total) {
      reports.push_back({std::string(stage), done, total});
      if (on_report) on_report(reports.back());
    });
  }

  // What every run that got past its first re-discovery must leave behind.
  void ExpectClosedInOrder() {
    // Back-end Close happened once and was the last logged call; when a file was opened, it was
    // closed once and before that Close.
    EXPECT_EQ(backend->calls["Close"], 1);
    EXPECT_EQ(backend->log.back(), "Close");
    if (backend->opened) {
      EXPECT_FALSE(backend->file_open_at_close) << "drive file still open when the volumes were unlocked";
      EXPECT_EQ(std::count(backend->log.begin(), backend->log.end(), "close file"), 1);
    }
  }

  // Random hex plus the test name keeps concurrent test processes in separate directories.
  const fs::path dir =
      fs::temp_directory_path() / fmt::format("tarlume-engine-test-{}-{}", base::HexLower(base::RandomBytes(8).value()),
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  base::Ed25519KeyPair keys;
  std::shared_ptr<FakeBackend> backend;
  Engine engine;
  Request request;
  std::vector<std::uint8_t> image;
  base::Context ctx = base::Context::Background();
  std::vector<Report> reports;
  std::function<void(const Report&)> on_report;
};

TEST_F(EngineTest, WritesAndVerifiesInOrder) {
  const std::int64_t size = kChunk + 4096;
  ASSERT_FALSE(Run());
  EXPECT_EQ(backend->drive.data, image);
  EXPECT_FALSE(backend->drive.misaligned);
  // Trace: first rediscovery, prepare, second rediscovery, open, handle check, third rediscovery,
  // then a handle check before each of the two writes, flush, seek, a handle check before each of
  // the two reads, a final handle check, drive file close, release, back-end Close.
  Log want = {"Discover",    "Prepare",     "Discover",    "Open",       "CheckHandle", "Discover",    "CheckHandle",
              "write",       "CheckHandle", "write",       "Flush",      "seek",        "CheckHandle", "read",
              "CheckHandle", "read",        "CheckHandle", "close file", "Release",     "Close"};
  EXPECT_EQ(backend->log, want);
  // No writing report at zero; writing reports follow each chunk, while verifying also reports
  // zero first.
  std::vector<Report> progress = {
      {"Checking Korvale", 0, size},
      {"Preparing your USB", 0, 1},
      {"Writing to USB", kChunk, size},
      {"Writing to USB", size, size},
      {"Verifying installation USB", 0, size},
      {"Verifying installation USB", kChunk, size},
      {"Verifying installation USB", size, size},
      {"Ready", 1, 1},
  };
  EXPECT_EQ(reports, progress);
}

TEST_F(EngineTest, ChunkBoundaries) {
  struct Case {
    std::int64_t size;
    int chunks;
  } cases[] = {{4096, 1}, {kChunk, 1}, {kChunk + 4096, 2}, {3 * kChunk - 4096, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    backend = std::make_shared<FakeBackend>(Drive());
    engine.Backend = backend;
    reports.clear();
    UseImage(c.size);
    ASSERT_FALSE(Run());
    EXPECT_EQ(backend->drive.data, image);
    EXPECT_EQ(std::count(backend->log.begin(), backend->log.end(), "write"), c.chunks);
    EXPECT_EQ(std::count(backend->log.begin(), backend->log.end(), "read"), c.chunks);
    // One handle check after open, one per write, one per read and one after read-back: 2n + 2,
    // e.g. 6 for two chunks.
    EXPECT_EQ(backend->calls["CheckHandle"], 2 * c.chunks + 2);
    // reports[2] is the first writing report, after checking and preparing.
    EXPECT_EQ(reports[2], (Report{"Writing to USB", std::min(c.size, kChunk), c.size}));
  }
}

TEST_F(EngineTest, RefusesBeforeTouchingTheDrive) {
  struct Case {
    const char* name;
    std::function<void(EngineTest&)> change;
    std::string want;
    bool checking_reported;
  } cases[] = {
      {"unconfirmed", [](EngineTest& t) { t.request.Confirmed = false; },
       "confirm that all data on the selected USB may be erased", false},
      {"unconfirmed before the release is examined",
       [](EngineTest& t) {
         // An empty release together with no confirmation shows the confirmation is checked before
         // the envelope.
         t.request.Confirmed = false;
         t.request.Release = {};
       },
       "confirm that all data on the selected USB may be erased", false},
      {"other key", [](EngineTest& t) { t.engine.Key = base::Ed25519Generate()->public_key; },
       "Korvale release signature is invalid", false},
      {"other image host", [](EngineTest& t) { t.engine.Host = "images.elsewhere.invalid"; },
       "the release URL is not an approved HTTPS source", false},
      {"drive not eligible", [](EngineTest& t) { t.request.Device.ReadOnly = true; }, "this drive is write protected",
       false},
      {"drive too small for the image", [](EngineTest& t) { t.request.Device.Capacity = 4096; },
       "this drive does not have enough capacity", false},
      {"image missing", [](EngineTest& t) { t.request.Image = (t.dir / "gone.iso").string(); },
       base::OpenFile((dir / "gone.iso").string()).error().message(), false},
      {"image differs from the release",
       [](EngineTest& t) { std::ofstream(t.request.Image, std::ios::binary | std::ios::in) << "X"; },
       "image file checksum changed", true},
      {"drive gone before preparing", [](EngineTest& t) { t.backend->hide_drive_at = 1; },
       "Before preparing the USB: the selected USB drive is no longer connected", true},
      {"discovery fails before preparing",
       [](EngineTest& t) { t.backend->hooks["Discover"] = [](int) { return base::Error::New("scan broke"); }; },
       "scan broke", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds the fixture per case; TearDown below removes that case's directory.
    SetUp();
    c.change(*this);
    base::Error err = Run();
    EXPECT_EQ(err.message(), c.want);
    EXPECT_EQ(backend->calls["Close"], 0);
    EXPECT_EQ(backend->calls["Prepare"], 0);
    // Cases that reach CheckFile report checking once; earlier refusals leave both reports and the
    // back-end log empty.
    if (c.checking_reported) {
      EXPECT_EQ(reports, (std::vector<Report>{{"Checking Korvale", 0, static_cast<std::int64_t>(image.size())}}));
    } else {
      EXPECT_TRUE(reports.empty());
      EXPECT_TRUE(backend->log.empty());
    }
    TearDown();
    reports.clear();
  }
}

TEST_F(EngineTest, FailuresAfterTheFirstRecheckCloseTheBackEnd) {
  const base::Error cause = base::Error::New("device said no");
  // fail_at(n) builds a hook that fails only the nth call of its operation with `cause`.
  auto fail_at = [&](int n) { return [&cause, n](int call) { return call == n ? cause : base::Error{}; }; };
  struct Case {
    const char* name;
    std::function<void(FakeBackend&)> script;
    std::string want;
    bool wraps_cause;
  } cases[] = {
      {"drive gone after unmounting", [](FakeBackend& b) { b.hide_drive_at = 2; },
       "After unmounting the USB: the selected USB drive is no longer connected", false},
      {"drive gone after opening", [](FakeBackend& b) { b.hide_drive_at = 3; },
       "After opening the USB: the selected USB drive is no longer connected", false},
      {"discovery fails after unmounting", [&](FakeBackend& b) { b.hooks["Discover"] = fail_at(2); }, "device said no",
       true},
      {"discovery fails after opening", [&](FakeBackend& b) { b.hooks["Discover"] = fail_at(3); }, "device said no",
       true},
      {"prepare", [&](FakeBackend& b) { b.hooks["Prepare"] = fail_at(1); }, "could not prepare the USB: device said no",
       true},
      {"open", [&](FakeBackend& b) { b.hooks["Open"] = fail_at(1); },
       "could not open the USB with permission to write: device said no", true},
      {"handle right after opening", [&](FakeBackend& b) { b.hooks["CheckHandle"] = fail_at(1); }, "device said no",
       true},
      {"handle before the second chunk", [&](FakeBackend& b) { b.hooks["CheckHandle"] = fail_at(3); }, "device said no",
       true},
      {"handle during read-back", [&](FakeBackend& b) { b.hooks["CheckHandle"] = fail_at(5); }, "device said no", true},
      {"handle after read-back", [&](FakeBackend& b) { b.hooks["CheckHandle"] = fail_at(6); }, "device said no", true},
      {"write", [&](FakeBackend& b) { b.setup_file = [&](FakeDrive& f) { f.write_error = cause; }; },
       "USB write stopped: device said no", true},
      {"write moves nothing", [](FakeBackend& b) { b.setup_file = [](FakeDrive& f) { f.write_step = 0; }; },
       "short write", false},
      {"flush", [&](FakeBackend& b) { b.hooks["Flush"] = fail_at(1); }, "device said no", true},
      {"read-back", [&](FakeBackend& b) { b.setup_file = [&](FakeDrive& f) { f.read_error = cause; }; },
       "USB verification stopped: device said no", true},
      {"read-back differs", [](FakeBackend& b) { b.setup_file = [](FakeDrive& f) { f.corrupt_reads = true; }; },
       "the USB did not pass verification; recreate it before installing Korvale", false},
      {"drive file close", [&](FakeBackend& b) { b.setup_file = [&](FakeDrive& f) { f.close_error = cause; }; },
       "device said no", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend = std::make_shared<FakeBackend>(Drive());
    engine.Backend = backend;
    reports.clear();
    // With the default two-chunk image, handle checks are numbered 1 after open, 2 and 3 before
    // the writes, 4 and 5 before the reads, 6 after read-back; discoveries 1 to 3 are the three
    // rechecks.
    c.script(*backend);
    // A fresh control per case, so the later Skip check shows that every failing run still
    // finishes the control.
    auto control = std::make_shared<VerificationControl>();
    request.Verification = control;
    base::Error err = Run();
    EXPECT_EQ(err.message(), c.want);
    // base::Is finds `cause` through the prefixes the engine adds, so wrapping and plain return
    // both match.
    EXPECT_EQ(base::Is(err, cause), c.wraps_cause);
    EXPECT_FALSE(control->Skip()) << "a run that has ended cannot be skipped";
    EXPECT_EQ(backend->calls["Release"], 0);
    EXPECT_TRUE(std::ranges::find(reports, Report{"Ready", 1, 1}) == reports.end());
    ExpectClosedInOrder();
  }
}

TEST_F(EngineTest, ShortTransfersAreCompleted) {
  UseImage(2 * kChunk);
  // 12288 bytes per call: each 4 MiB chunk takes 341 full calls plus one of 4096, which WriteFull
  // must keep issuing.
  backend->setup_file = [](FakeDrive& f) { f.write_step = 4096 * 3; };
  ASSERT_FALSE(Run());
  EXPECT_EQ(backend->drive.data, image);
}

TEST_F(EngineTest, ImageChangedDuringWriting) {
  UseImage(2 * kChunk);
  backend->hooks["CheckHandle"] = [this](int call) {
    // Handle check 2 comes just before the first chunk, so byte kChunk + 7 is changed before the
    // second chunk is read from the file.
    if (call == 2) std::ofstream(request.Image, std::ios::binary | std::ios::in).seekp(kChunk + 7) << "X";
    return base::Error{};
  };
  EXPECT_EQ(Run().message(), "Korvale image changed during writing; recreate the USB");
  // The last report is the full write, so the mismatch is caught only after every chunk was
  // written.
  EXPECT_EQ(reports.back(), (Report{"Writing to USB", 2 * kChunk, 2 * kChunk}));
  EXPECT_EQ(backend->calls["Flush"], 0);
  EXPECT_EQ(backend->calls["Release"], 0);
  ExpectClosedInOrder();
}

TEST_F(EngineTest, CancelledMidWrite) {
  UseImage(3 * kChunk);
  auto [cancellable, cancel] = base::WithCancel(base::Context::Background());
  ctx = cancellable;
  on_report = [cancel](const Report& r) {
    // Cancels on the first writing report, so the next loop iteration's cancellation check stops
    // before the second write.
    if (r.stage == "Writing to USB") cancel();
  };
  base::Error err = Run();
  EXPECT_TRUE(base::Is(err, base::ErrCanceled)) << err.message();
  EXPECT_EQ(std::count(backend->log.begin(), backend->log.end(), "write"), 1);
  EXPECT_EQ(backend->calls["Release"], 0);
  EXPECT_EQ(backend->calls["Flush"], 0);
  ExpectClosedInOrder();
}

TEST_F(EngineTest, CancelledDuringReadBack) {
  UseImage(3 * kChunk);
  auto [cancellable, cancel] = base::WithCancel(base::Context::Background());
  ctx = cancellable;
  on_report = [cancel](const Report& r) {
    // Cancels after the first read-back chunk, before the second read.
    if (r == Report{"Verifying installation USB", kChunk, 3 * kChunk}) cancel();
  };
  base::Error err = Run();
  EXPECT_TRUE(base::Is(err, base::ErrCanceled)) << err.message();
  EXPECT_EQ(std::count(backend->log.begin(), backend->log.end(), "read"), 1);
  EXPECT_EQ(backend->calls["Release"], 0);
  ExpectClosedInOrder();
}

TEST_F(EngineTest, SkipDuringReadBack) {
  UseImage(3 * kChunk);
  auto control = std::make_shared<VerificationControl>();
  request.Verification = control;
  EXPECT_FALSE(control->Skip());  // not verifying yet
  bool skipped = false;
  on_report = [&](const Report& r) {
    // The skip lands after the first read-back chunk; the next iteration sees it and stops
    // reading.
    if (r == Report{"Verifying installation USB", kChunk, 3 * kChunk}) skipped = control->Skip();
  };
  base::Error err = Run();
  EXPECT_TRUE(skipped);
  EXPECT_TRUE(base::Is(err, ErrVerificationSkipped));
  EXPECT_EQ(err.message(), "USB written; verification skipped");
  EXPECT_EQ(std::count(backend->log.begin(), backend->log.end(), "read"), 1);
  // After a skip the run still checks the handle, closes the file, releases and closes the back
  // end, with no further reads.
  Log tail(backend->log.end() - 4, backend->log.end());
  EXPECT_EQ(tail, (Log{"CheckHandle", "close file", "Release", "Close"}));
  // No report follows the skip; the last one is the first verifying chunk.
  EXPECT_EQ(reports.back(), (Report{"Verifying installation USB", kChunk, 3 * kChunk}));
  EXPECT_FALSE(control->Skip());  // finished
}

TEST_F(EngineTest, SkipAfterTheLastChunkStillCounts) {
  auto control = std::make_shared<VerificationControl>();
  request.Verification = control;
  const std::int64_t size = static_cast<std::int64_t>(image.size());
  on_report = [&](const Report& r) {
    // This report comes after the last chunk; finishing the control still reports the skip, so the
    // corrupted read-back is never compared.
    if (r == Report{"Verifying installation USB", size, size}) {
      EXPECT_TRUE(control->Skip());
    }
  };
  // The read-back would not match; a skip means it is never compared.
  backend->setup_file = [](FakeDrive& f) { f.corrupt_reads = true; };
  base::Error err = Run();
  EXPECT_TRUE(base::Is(err, ErrVerificationSkipped)) << err.message();
  EXPECT_EQ(backend->calls["Release"], 1);
}

TEST_F(EngineTest, ReleaseFailureBeatsASkip) {
  auto control = std::make_shared<VerificationControl>();
  request.Verification = control;
  on_report = [&](const Report& r) {
    // Skips on the first verifying report; the release failure below must still win over it.
    if (r.stage == "Verifying installation USB") control->Skip();
  };
  const base::Error cause = base::Error::New("eject refused");
  backend->hooks["Release"] = [&](int) { return cause; };
  base::Error err = Run();
  EXPECT_EQ(err.message(), "USB written, but safe release failed: eject refused");
  EXPECT_TRUE(base::Is(err, cause));
  EXPECT_FALSE(base::Is(err, ErrVerificationSkipped));
  ExpectClosedInOrder();
}

TEST_F(EngineTest, SkipBeforeReadBackIsRefusedAndAFinishedControlStaysFinished) {
  auto control = std::make_shared<VerificationControl>();
  request.Verification = control;
  on_report = [&](const Report& r) {
    if (r.stage == "Writing to USB") {
      // Verification has not begun while writing, so Skip is refused.
      EXPECT_FALSE(control->Skip());
    }
  };
  ASSERT_FALSE(Run());
  EXPECT_EQ(reports.back(), (Report{"Ready", 1, 1}));

  // A control left finished cannot begin again, so a second run cannot be skipped.
  reports.clear();
  // The same control, finished by the first run, must refuse a skip during the second run's
  // read-back.
  on_report = [&](const Report& r) {
    if (r.stage == "Verifying installation USB") {
      EXPECT_FALSE(control->Skip());
    }
  };
  backend = std::make_shared<FakeBackend>(Drive());
  engine.Backend = backend;
  ASSERT_FALSE(Run());
  EXPECT_EQ(reports.back(), (Report{"Ready", 1, 1}));
}

TEST_F(EngineTest, SecondConcurrentRunIsRefused) {
  std::promise<void> entered, leave;
  auto left = leave.get_future().share();
  // The first run blocks inside its first rediscovery while holding the engine lock.
  backend->hooks["Discover"] = [&](int call) {
    if (call == 1) {
      entered.set_value();
      left.wait();
    }
    return base::Error{};
  };
  base::Error first;
  std::jthread running([&] { first = Run(); });
  // Waits until the first run holds the lock before starting the second.
  entered.get_future().wait();

  auto other = std::make_shared<FakeBackend>(Drive());
  Engine* same = &engine;
  std::vector<Report> second_reports;
  // The second call on the same engine is refused before any progress is reported.
  base::Error second = same->Run(ctx, request, [&](std::string_view s, std::int64_t d, std::int64_t t) {
    second_reports.push_back({std::string(s), d, t});
  });
  EXPECT_EQ(second.message(), "another USB operation is already running");
  EXPECT_TRUE(second_reports.empty());
  // Unblocks the first run, which then completes normally.
  leave.set_value();
  running.join();
  EXPECT_FALSE(first) << first.message();
  EXPECT_EQ(backend->drive.data, image);

  // The lock is given back after a run, whatever its outcome.
  request.Confirmed = false;
  // After a successful run the lock is free again; this refusal then shows it is also freed after
  // a failed run.
  EXPECT_EQ(Run().message(), "confirm that all data on the selected USB may be erased");
  request.Confirmed = true;
  // A fresh back end with zeroed counts and no hooks for the last run.
  backend = other;
  engine.Backend = backend;
  EXPECT_FALSE(Run());
}

}  // namespace
}  // namespace imaging
