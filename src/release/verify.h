// When a release is believed: the approved-source rule for URLs and the authentication
// and validity rules of a signed channel document. Pure functions, safe from any thread.
#pragma once

#include <string_view>

#include "base/crypto.h"
#include "base/error.h"
#include "release/types.h"

namespace release {

inline constexpr std::size_t kMaxPayloadBytes = 65536;
inline constexpr std::int64_t kMaxImageSize = 68'719'476'736;  // 64 GiB
inline constexpr std::int64_t kImageSizeUnit = 4096;

extern const base::Error ErrNotApprovedSource;    // "the release URL is not an approved HTTPS source"
extern const base::Error ErrInvalidMetadata;      // "invalid release metadata"
extern const base::Error ErrInvalidSignature;     // "Korvale release signature is invalid"
extern const base::Error ErrUnsuitableRelease;    // "this release is expired, incomplete or unsuitable ..."
extern const base::Error ErrUnknownArchitecture;  // "unknown release hardware architecture"
extern const base::Error ErrUnknownBootMode;      // "unknown release boot mode"
extern const base::Error ErrOtherChannel;         // "the signed release belongs to a different channel"

// Empty when `raw` is an https URL on exactly `expected_host`, port 443 if any, with no
// user information and no fragment.
base::Error HTTPS(std::string_view raw, std::string_view expected_host);

// Authenticates the envelope with a 32-byte public key and applies every validity rule;
// `host` is the only host the image may come from.
base::Result<Manifest> Verify(const Envelope& envelope, base::ByteView key, std::string_view host, Time now);
// Verify, then the manifest's channel must be exactly `channel`.
base::Result<Manifest> VerifyChannel(const Envelope& envelope, base::ByteView key, std::string_view host,
                                     std::string_view channel, Time now);

}  // namespace release
