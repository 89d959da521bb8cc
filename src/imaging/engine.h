// The write-and-verify engine: authenticates the release, checks the image, re-checks
// the drive before every destructive step, writes the image raw in aligned chunks while
// hashing it, reads it back, and releases the drive.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/crypto.h"
#include "base/error.h"
#include "base/file.h"
#include "device/backend.h"
#include "imaging/verification.h"
#include "release/types.h"
#include "safety/device.h"

namespace imaging {

inline constexpr std::string_view StageChecking = "Checking Korvale";
inline constexpr std::string_view StagePreparing = "Preparing your USB";
inline constexpr std::string_view StageWriting = "Writing to USB";
inline constexpr std::string_view StageVerifying = "Verifying installation USB";
inline constexpr std::string_view StageReady = "Ready";

inline constexpr std::int64_t kSectorSize = 4096;
// The largest single write to or read back from the drive.
inline constexpr std::int64_t kDriveChunkSize = 4 * 1024 * 1024;
inline constexpr std::int64_t kBufferSize = kDriveChunkSize + kSectorSize;

// "USB written; verification skipped": the drive was written, closed and released, but
// not read back. Recognise it with base::Is, never by its text.
extern const base::Error ErrVerificationSkipped;

// One write job. It travels to the worker as worker::WireRequest, without the
// verification control.
struct Request {
  std::shared_ptr<VerificationControl> Verification;  // absent: the run cannot be skipped
  safety::Device Device;
  bool Confirmed = false;
  std::string Image;
  release::Envelope Release;
};

// Built by its caller as a plain record; one engine serves one run at a time.
class Engine {
 public:
  std::shared_ptr<device::Backend> Backend;
  base::Bytes Key;   // the Ed25519 public key that must have signed the release
  std::string Host;  // the only host the release's image may come from

  // Empty on success, ErrVerificationSkipped after a skipped read-back, or the first
  // failure. Progress is reported on the calling thread, between chunks.
  base::Error Run(const base::Context& ctx, const Request& request, const release::Progress& progress);

 private:
  // Taken by compare-and-swap without waiting (try_lock may fail spuriously).
  std::atomic<bool> running_{false};
};

}  // namespace imaging
