// Where a Korvale image may live: on a local drive. The elevated worker refuses an image
// anywhere else, so the download cache refuses such a folder before it downloads.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace release {

extern const base::Error ErrImageNotLocalFile;  // "the Korvale image must be a local file"

// The Windows path rule alone, on every platform so every lane tests it: true only for a full
// "X:\..." (or "X:/...") path naming no stream. Device ("\\.\"), long ("\\?\"), UNC and
// pipe paths fail, and so do relative paths, which a process started elsewhere would resolve
// differently, and alternate data streams ("file:name").
bool IsLocalDrivePath(std::string_view path);

// On Windows an absolute "X:\..." path on a drive that is not a network drive (UNC, device,
// pipe and relative paths are not); elsewhere any absolute path.
bool IsLocalPath(const std::string& path);
// A path that names no local drive at all: on Windows one that starts with two separators
// (a share, a device or a pipe) or whose drive is a network drive or missing; elsewhere none.
bool IsElsewhere(const std::string& path);

}  // namespace release
