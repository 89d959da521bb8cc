// The network side of a release: the fetch of a channel document and the image download
// with bounded retry, hashing and progress.
#pragma once

#include <chrono>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "release/client.h"
#include "release/types.h"

namespace release {

extern const base::Error ErrServiceStatus;      // prefix of "release service returned HTTP %d"
extern const base::Error ErrMetadataTooLarge;   // "release metadata is too large"
extern const base::Error ErrUnexpectedSize;     // "image download has an unexpected size"
extern const base::Error ErrExceedsSignedSize;  // "image download exceeds its signed size"
extern const base::Error ErrSizeOrChecksum;     // "Korvale download failed its size or SHA-256 check"
// Marks one interrupted attempt (its text is the network error's), and the final failure
// after three of them ("The download connection was interrupted after 3 attempts. ...").
extern const base::Kind kInterruptedDownload;
extern const base::Kind kDownloadFailure;

inline constexpr std::size_t kMaxDocumentBytes = 65536;
inline constexpr int kDownloadAttempts = 3;

// One GET of a channel document at `url`; nothing is retried. Tests shorten the limits.
base::Result<Envelope> Fetch(const base::Context& ctx, const std::string& url, const ClientLimits& limits = {});

// Time limits and retry delay of a download; tests shorten them.
struct DownloadOptions {
  ClientLimits limits;
  std::chrono::milliseconds base_delay{1000};
};

// Downloads the image of a verified manifest into a new "korvale-*.iso" file inside
// `folder` (which must exist) and returns its path; no file is left on failure.
base::Result<std::string> Download(const base::Context& ctx, const Manifest& manifest, const std::string& folder,
                                   const Progress& progress, const DownloadOptions& options = {});

}  // namespace release
