#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "release/cache.h"

namespace release {

base::Result<std::uint64_t> AvailableSpace(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0)
    return base::Fail(base::Error::New("statvfs " + path + ": " + std::strerror(errno)));
  // Blocks available to unprivileged users, not those kept for the superuser.
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

}  // namespace release
