#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "worker/image.h"

namespace worker {

const base::Error ErrImageNotLocalFile = base::Error::New("the Korvale image must be a local file");

namespace {

class HeldFile final : public LocalImage {
 public:
  explicit HeldFile(int fd) : fd_(fd) {}
  ~HeldFile() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

base::Result<std::unique_ptr<LocalImage>> OpenLocalImage(const std::string& path) {
  // Non-blocking, so that naming a FIFO cannot stall the open itself.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return base::Fail(base::Errorf("open {}: {}", path, std::strerror(errno)));
  auto held = std::make_unique<HeldFile>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::Fail(base::Errorf("stat {}: {}", path, std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return base::Fail(ErrImageNotLocalFile);
  return std::unique_ptr<LocalImage>(std::move(held));
}

}  // namespace worker
