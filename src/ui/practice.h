// The practice run: a generated image, a release signed for this run only, a simulated
// download and the real engine on the simulated drive, so nothing physical is written.
#pragma once

#include <memory>
#include <string_view>

#include "base/context.h"
#include "base/crypto.h"
#include "base/error.h"
#include "device/mock.h"
#include "imaging/engine.h"
#include "release/types.h"
#include "safety/device.h"

namespace ui {

// Nothing is ever fetched from it: the reserved .invalid domain cannot resolve.
inline constexpr std::string_view practiceHost = "practice.tarlume.invalid";
inline constexpr std::int64_t practiceImageSize = 17'575'936;
// The start of the practice image's file name in the system temporary folder.
inline constexpr const char* kPracticeImagePrefix = "tarlume-practice-";

// "Korvale dry-run image\n" repeated, cut to whole 4 KiB blocks.
base::Bytes practiceImage();

// A release describing an image of this checksum, signed with a key made for it alone.
struct PracticeRelease {
  base::Bytes public_key;
  release::Envelope envelope;
};
base::Result<PracticeRelease> practiceRelease(std::string_view sha256, release::Time now);

// Runs one practice write on the simulated drive. Only `verification` may skip the
// read-back. The temporary image is removed on every path; the result is the first
// failure unchanged, imaging::ErrVerificationSkipped after a skip.
base::Error practice(const base::Context& ctx, const std::shared_ptr<device::Mock>& practice_drive,
                     const safety::Device& drive, const release::Progress& progress,
                     std::shared_ptr<imaging::VerificationControl> verification = nullptr);

}  // namespace ui
