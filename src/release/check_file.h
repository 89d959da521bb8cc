// The size-and-checksum check of an image file that is already open.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "base/file.h"
#include "release/types.h"

namespace release {

// Each read of a download's body or of an image file being hashed: one buffer per attempt or check.
inline constexpr std::size_t kStreamChunkSize = 1 << 20;

extern const base::Error ErrImageFileChanged;      // "image file size or type changed"
extern const base::Error ErrImageChecksumChanged;  // "image file checksum changed"

// A regular file of exactly manifest.Size bytes whose SHA-256, as lower-case hex, equals
// manifest.SHA256. The file is rewound before and after hashing and stays open.
base::Error CheckFile(const base::Context& ctx, base::File& file, const Manifest& manifest);

}  // namespace release
