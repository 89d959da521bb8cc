/*
 * Builds a throwaway release for a practice write and runs the real imaging engine against the
 * mock drive. First a generated image is made, then a manifest for it is signed with a fresh key,
 * the image is written to a temporary file and download progress is simulated. The signed
 * envelope, the new public key and the file path then go to the engine. The checksum comes from
 * the image in memory, signing happens before any file exists, and RemoveOnExit deletes the file
 * whatever Run returns.
 */
#include "ui/practice.h"

#include <chrono>
#include <string>

#include "base/file.h"
#include "release/codec.h"

namespace ui {

namespace {

constexpr std::string_view kImageLine = "Korvale dry-run image\n";
// The 22-byte line times 798,915 is 17,576,130 bytes; cutting that down to whole 4096-byte sectors
// leaves 17,575,936, which is practiceImageSize.
constexpr int kImageRepeats = 798'915;
constexpr std::int64_t kDownloadSteps = 20;
constexpr std::chrono::milliseconds kDownloadPause{60};

// Removes the practice image however the run ends.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(std::string path) : path_(std::move(path)) {}
  ~RemoveOnExit() { (void)base::RemoveFile(path_); }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  std::string path_;
};

release::Time Now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

// The same reports a real download gives, bytes of the practice image included, so the
// window shows its download phase and amounts as it would for a real one.
base::Error simulateDownload(const base::Context& ctx, const release::Progress& progress) {
  // i runs from 0 to 20 inclusive, giving 21 reports: the first reports 0 bytes, i = 10 reports
  // 8,787,968, and the last reports exactly practiceImageSize.
  for (std::int64_t i = 0; i <= kDownloadSteps; ++i) {
    // The pause also watches for cancellation, and a cancelled context ends the fake download with
    // the context's error.
    if (ctx.WaitFor(kDownloadPause)) return ctx.Err();
    progress(release::StageDownloading, i * practiceImageSize / kDownloadSteps, practiceImageSize);
  }
  return {};
}

}  // namespace

base::Bytes practiceImage() {
  base::Bytes image;
  image.reserve(kImageLine.size() * kImageRepeats);
  for (int i = 0; i < kImageRepeats; ++i) image.insert(image.end(), kImageLine.begin(), kImageLine.end());
  // Integer division drops the partial last sector.
  image.resize(image.size() / imaging::kSectorSize * imaging::kSectorSize);
  return image;
}

base::Result<PracticeRelease> practiceRelease(std::string_view sha256, release::Time now) {
  auto keys = base::Ed25519Generate();
  if (!keys) return base::Fail(keys.error());
  release::Manifest manifest{
      .Version = "practice",
      .Channel = "stable",
      .URL = "https://" + std::string(practiceHost) + "/korvale.iso",
      .Size = practiceImageSize,
      .SHA256 = std::string(sha256),
      .Expires = now + std::chrono::hours(1),
      .RawWritable = true,
      .Architectures = {"x86_64"},
      .BootModes = {"uefi"},
  };
  auto envelope = release::Sign(manifest, keys->private_key);
  if (!envelope) return base::Fail(envelope.error());
  return PracticeRelease{std::move(keys->public_key), std::move(*envelope)};
}

base::Error practice(const base::Context& ctx, const std::shared_ptr<device::Mock>& practice_drive,
                     const safety::Device& drive, const release::Progress& progress,
                     std::shared_ptr<imaging::VerificationControl> verification) {
  // Signed before the file exists, so a failure here leaves nothing behind.
  base::Bytes image = practiceImage();
  // The manifest's checksum is taken from the bytes in memory, which are the same bytes written to
  // the file below.
  auto signed_release = practiceRelease(base::HexLower(base::Sha256Of(image)), Now());
  if (!signed_release) return signed_release.error();

  auto temp = base::CreateTemp(kPracticeImagePrefix, ".iso");
  if (!temp) return temp.error();
  // Declared right after the file is created, so every later return, including Run's, removes it.
  RemoveOnExit remove(temp->path);
  if (base::Error err = base::WriteFull(*temp->file, image)) {
    (void)temp->file->Close();  // the write error is the one worth reporting
    return err;
  }
  if (base::Error err = temp->file->Close()) return err;

  // Runs only after the image is on disk, because the engine reads it from temp->path.
  if (base::Error err = simulateDownload(ctx, progress)) return err;

  imaging::Engine engine;
  engine.Backend = practice_drive;
  engine.Key = std::move(signed_release->public_key);
  engine.Host = std::string(practiceHost);
  imaging::Request request{
      .Verification = std::move(verification),
      .Device = drive,
      .Confirmed = true,
      .Image = temp->path,
      .Release = std::move(signed_release->envelope),
  };
  return engine.Run(ctx, request, progress);
}

}  // namespace ui
