/*
 * Tests the practice run, which downloads nothing and writes a fixed generated image to a
 * simulated drive while reporting progress like a real run. The first two tests check the image's
 * bytes and the signed release built for it, which verifies only under its own fresh key and host
 * and only before it expires. The fixture gives each case its own temporary folder and a new mock
 * drive; `Run` collects every progress report and can pass each one to a hook, which the tests use
 * to stop or skip at a chosen point. After each run, success or not, no practice image file may be
 * left in that folder.
 */
#include "ui/practice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "release/verify.h"
#include "base/path.h"
#include "base/testing/progress_report.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

using base::testing::Report;

// Cut to nanoseconds so the value matches the type of `release::Time`.
release::Time Now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

// Points the system temporary folder (TMPDIR here, TMP on Windows) at `dir`, in the
// system's own path form so that a folder named beyond ASCII survives on Windows.
void UseTempDir(const fs::path& dir) {
  for (const char* name : {"TMPDIR", "TMP"}) ::setenv(name, dir.c_str(), 1);
}

// Each case gets a temporary folder of its own, so "no practice file left" is exact even
// while other tests run in parallel.
class PracticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved so that TearDown can point the temporary folder back before deleting this case's own
    // folder.
    old_tmp = fs::temp_directory_path();
    // Eight random bytes and the test's name keep the folder apart from other cases and from
    // parallel runs.
    tmp = old_tmp / fmt::format("tarlume-practice-test-{}-{}", base::HexLower(base::RandomBytes(8).value()),
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(tmp);
    UseTempDir(tmp);
    // Compared as written: Windows adds a separator, and Wine cannot tell folders equivalent.
    ASSERT_EQ((fs::temp_directory_path() / "").lexically_normal(), (tmp / "").lexically_normal());
    // A mock drive that cannot be made ends the case here with the error's message.
    auto made = device::NewMock();
    ASSERT_TRUE(made) << made.error().message();
    drive = *made;
  }
  void TearDown() override {
    UseTempDir(old_tmp);
    fs::remove_all(tmp);
  }

  // Each report is stored before the hook runs, so inside the hook `reports.size()` already counts
  // the report being handled.
  base::Error Run(std::shared_ptr<imaging::VerificationControl> control = nullptr) {
    return practice(
        ctx, drive, device::Mock::Record(),
        [this](std::string_view s, std::int64_t d, std::int64_t t) {
          reports.push_back({std::string(s), d, t});
          if (on_report) on_report(reports.back());
        },
        std::move(control));
  }

  // Only names that begin with the practice image prefix count; names are converted to UTF-8 so
  // that names beyond ASCII compare correctly.
  std::vector<std::string> PracticeFiles() {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(tmp)) {
      std::string name = base::PathToUTF8(e.path().filename());
      if (name.starts_with(kPracticeImagePrefix)) found.push_back(name);
    }
    return found;
  }

  // Reads the simulated disk whole; a missing file reads as an empty string.
  std::string DiskContents() {
    std::ifstream in(base::PathFromUTF8(drive->Disk()), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path tmp, old_tmp;
  std::shared_ptr<device::Mock> drive;
  base::Context ctx = base::Context::Background();
  std::vector<Report> reports;
  std::function<void(const Report&)> on_report;
};

// 17,575,936 is 4,291 blocks of 4096 bytes, and each line is 22 bytes, so offset 22 × 798,900
// starts a whole line.
TEST(PracticeImageTest, RepeatedLineCutToWholeBlocks) {
  base::Bytes image = practiceImage();
  ASSERT_EQ(image.size(), 17'575'936u);
  EXPECT_EQ(image.size() % 4096, 0u);
  std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
  EXPECT_TRUE(text.starts_with("Korvale dry-run image\nKorvale dry-run image\n"));
  EXPECT_EQ(text.substr(22 * 798'900, 22), "Korvale dry-run image\n");
  // 17,575,936 = 22 * 798,906 + 4: the image ends inside a line.
  EXPECT_TRUE(text.ends_with("\nKorv"));
}

// Two releases for the same digest and time carry different public keys, so each call makes a new
// key pair.
TEST(PracticeReleaseTest, VerifiesOnlyUnderItsOwnKeyAndHost) {
  const std::string digest = base::HexLower(base::Sha256Of(practiceImage()));
  const release::Time now = Now();
  auto first = practiceRelease(digest, now);
  auto second = practiceRelease(digest, now);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->public_key, second->public_key);

  auto m = release::Verify(first->envelope, first->public_key, practiceHost, now);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->Version, "practice");
  EXPECT_EQ(m->Channel, "stable");
  EXPECT_EQ(m->URL, "https://practice.tarlume.invalid/korvale.iso");
  EXPECT_EQ(m->Size, 17'575'936);
  EXPECT_EQ(m->SHA256, digest);
  EXPECT_EQ(m->Expires, now + std::chrono::hours(1));
  EXPECT_TRUE(m->RawWritable);
  EXPECT_EQ(m->Architectures, std::vector<std::string>{"x86_64"});
  EXPECT_EQ(m->BootModes, std::vector<std::string>{"uefi"});
  EXPECT_TRUE(practiceHost.ends_with(".invalid"));

  // Keys in the manifest's order, the digest in lower case.
  base::Bytes payload = base::Base64Decode(first->envelope.Payload).value();
  auto json = nlohmann::ordered_json::parse(payload.begin(), payload.end());
  std::vector<std::string> keys;
  for (auto& [k, v] : json.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "channel", "url", "size", "sha256", "expires", "raw_writable",
                                            "architectures", "boot_modes"}));

  // Both the other release's key and a freshly generated key are refused with the same message.
  for (const base::Bytes& other : {second->public_key, base::Ed25519Generate()->public_key}) {
    auto refused = release::Verify(first->envelope, other, practiceHost, now);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Korvale release signature is invalid");
  }
  auto elsewhere = release::Verify(first->envelope, first->public_key, "images.tarlume.invalid", now);
  ASSERT_FALSE(elsewhere);
  EXPECT_EQ(elsewhere.error().message(), "the release URL is not an approved HTTPS source");
  // The manifest expires one hour after `now`, and at exactly that time it no longer verifies.
  EXPECT_FALSE(release::Verify(first->envelope, first->public_key, practiceHost, now + std::chrono::hours(1)));
}

TEST_F(PracticeTest, WritesTheImageToTheSimulatedDrive) {
  // The window keeps scanning the same simulated drive while the run goes on.
  std::atomic<bool> done = false;
  // Joined when the test ends; `done` is set before any assertion below, so the loop always
  // finishes.
  std::jthread scans([&] {
    while (!done) {
      EXPECT_TRUE(drive->Discover(base::Context::Background()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  base::Error err = Run(std::make_shared<imaging::VerificationControl>());
  done = true;
  ASSERT_FALSE(err) << err.message();

  base::Bytes image = practiceImage();
  EXPECT_EQ(DiskContents(), std::string(image.begin(), image.end()));
  EXPECT_TRUE(PracticeFiles().empty());

  const std::int64_t size = 17'575'936;
  ASSERT_GE(reports.size(), 21u);
  // The simulated download counts bytes of the image, as a real one does: 21 even
  // steps from nothing to the whole image.
  for (int i = 0; i <= 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reports[i].stage, "Downloading Korvale");
    EXPECT_EQ(reports[i].total, size);
    if (i > 0) {
      // Each step is size / 20, about 878,797 bytes, so a difference of one allows for rounding.
      EXPECT_NEAR(reports[i].done - reports[i - 1].done, size / 20, 1);
    }
  }
  EXPECT_EQ(reports[0].done, 0);
  EXPECT_EQ(reports[20].done, size);
  std::vector<Report> engine(reports.begin() + 21, reports.end());
  std::vector<Report> want = {{"Checking Korvale", 0, size}, {"Preparing your USB", 0, 1}};
  // Writing goes in 4 MiB (4,194,304-byte) chunks: four chunks reach 16,777,216, and the fifth is
  // capped at the image size.
  for (std::int64_t n = 1; n <= 5; ++n) want.push_back({"Writing to USB", std::min(n * (4 << 20), size), size});
  want.push_back({"Verifying installation USB", 0, size});
  for (std::int64_t n = 1; n <= 5; ++n) {
    want.push_back({"Verifying installation USB", std::min(n * (4 << 20), size), size});
  }
  want.push_back({"Ready", 1, 1});
  EXPECT_EQ(engine, want);

  // A second run in the same window works on the same drive and leaves nothing either.
  reports.clear();
  // Run without a verification control this time; the disk still ends up holding exactly the
  // image's length.
  ASSERT_FALSE(Run());
  EXPECT_EQ(DiskContents().size(), image.size());
  EXPECT_TRUE(PracticeFiles().empty());
}

TEST_F(PracticeTest, StopDuringTheDownloadEndsAtOnce) {
  auto [cancellable, cancel] = base::WithCancel(ctx);
  ctx = cancellable;
  on_report = [&](const Report&) {
    // The fourth report is the third download step; stopping there must end the run with no
    // further report and nothing written to the disk.
    if (reports.size() == 4) cancel();
  };
  base::Error err = Run();
  EXPECT_TRUE(base::Is(err, base::ErrCanceled)) << err.message();
  EXPECT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports.back().stage, "Downloading Korvale");
  EXPECT_TRUE(PracticeFiles().empty());
  EXPECT_TRUE(DiskContents().empty());
}

TEST_F(PracticeTest, SkipDuringVerification) {
  auto control = std::make_shared<imaging::VerificationControl>();
  on_report = [&](const Report& r) {
    // Skips at the first verification report that shows progress, so the run ends with the skip
    // error and never reaches "Ready".
    if (r.stage == "Verifying installation USB" && r.done > 0) control->Skip();
  };
  base::Error err = Run(control);
  EXPECT_TRUE(base::Is(err, imaging::ErrVerificationSkipped)) << err.message();
  EXPECT_NE(reports.back().stage, "Ready");
  EXPECT_TRUE(PracticeFiles().empty());
}

TEST_F(PracticeTest, EngineFailureLeavesNoPracticeFile) {
  // Disposing the mock first makes the engine fail to open the drive for writing; the practice
  // file must still be removed.
  ASSERT_FALSE(drive->Dispose());
  base::Error err = Run();
  EXPECT_TRUE(err.message().starts_with("could not open the USB with permission to write: open ")) << err.message();
  EXPECT_TRUE(PracticeFiles().empty());
}

}  // namespace
}  // namespace ui
