/*
 * Finds the cache root from the environment and makes and tests folders with POSIX calls.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "release/folders.h"

namespace release::folders {

base::Result<std::string> UserCacheDir() {
  // An empty $XDG_CACHE_HOME counts as unset, but a relative one fails rather than falling back to
  // $HOME.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
    if (xdg[0] != '/') return base::Fail(base::Error::New("path in $XDG_CACHE_HOME is relative"));
    return std::string(xdg);
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return base::Fail(base::Error::New("neither $XDG_CACHE_HOME nor $HOME are defined"));
  return std::string(home) + "/.cache";
}

base::Error MakePrivate(const std::string& path) {
  // Mode 0700 admits only the owner, and the process umask can only remove bits. A path that
  // already exists makes mkdir fail.
  if (::mkdir(path.c_str(), 0700) != 0) return base::Error::New("mkdir " + path + ": " + std::strerror(errno));
  return {};
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace release::folders
