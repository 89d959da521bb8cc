// Platform answers the download cache needs: where the user's cache folder is and how a
// private folder is made.
#pragma once

#include <string>

#include "base/error.h"

namespace release::folders {

// $XDG_CACHE_HOME or ~/.cache here; the local application-data folder on Windows.
base::Result<std::string> UserCacheDir();
// Makes one folder that only this user may enter; an existing folder fails.
base::Error MakePrivate(const std::string& path);
bool Exists(const std::string& path);

}  // namespace release::folders
