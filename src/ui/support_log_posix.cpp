/*
 * Opens the file with POSIX open so the 0600 mode applies when it is created, then wraps the
 * descriptor in a FILE, closing the descriptor if that step fails.
 */
#include <fcntl.h>
#include <unistd.h>

#include "ui/support_log.h"

namespace ui {

std::FILE* openAppendOwnerOnly(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "a");
  if (!file) ::close(fd);
  return file;
}

}  // namespace ui
