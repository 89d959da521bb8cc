/*
 * Outside Windows any absolute path is local, and no path counts as elsewhere.
 */
#include "release/local.h"

namespace release {

const base::Error ErrImageNotLocalFile = base::Error::New("the Korvale image must be a local file");

bool IsLocalPath(const std::string& path) { return path.starts_with('/'); }

bool IsElsewhere(const std::string&) { return false; }

}  // namespace release
