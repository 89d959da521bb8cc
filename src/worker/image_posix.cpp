/*
 * Opens a path read-only and keeps the descriptor only when it names a regular file. The held
 * descriptor backs the image's LocalImage, and ReadJobFile reads the job file through it up to a
 * limit.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "worker/image.h"

namespace worker {

const base::Error ErrJobNotLocalFile = base::Error::New("the USB writer request must be a local file");

namespace {

class HeldFile final : public LocalImage {
 public:
  explicit HeldFile(int fd) : fd_(fd) {}
  ~HeldFile() override { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The descriptor is wrapped in HeldFile before fstat, so each failing return below closes it.
// `refusal` is returned for a non-regular file, while open and stat failures carry the system's
// text.
base::Result<std::unique_ptr<HeldFile>> OpenRegular(const std::string& path, const base::Error& refusal) {
  // Non-blocking, so that naming a FIFO cannot stall the open itself.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return base::Fail(base::Errorf("open {}: {}", path, std::strerror(errno)));
  auto held = std::make_unique<HeldFile>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::Fail(base::Errorf("stat {}: {}", path, std::strerror(errno)));
  // Directories, FIFOs, sockets and devices all fail here.
  if (!S_ISREG(st.st_mode)) return base::Fail(refusal);
  return held;
}

}  // namespace

base::Result<std::unique_ptr<LocalImage>> OpenLocalImage(const std::string& path) {
  auto held = OpenRegular(path, ErrImageNotLocalFile);
  if (!held) return base::Fail(held.error());
  return std::unique_ptr<LocalImage>(std::move(*held));
}

base::Result<std::string> ReadJobFile(const std::string& path, std::size_t limit) {
  auto held = OpenRegular(path, ErrJobNotLocalFile);
  if (!held) return base::Fail(held.error());
  // The buffer is exactly `limit` bytes, so a longer file is cut at `limit`, and a limit of zero
  // returns an empty string without reading.
  std::string data(limit, '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read((*held)->fd(), data.data() + got, data.size() - got);
    // An interrupted read is retried. n == 0 is end of file, after which the buffer shrinks to the
    // bytes that arrived.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::Errorf("read {}: {}", path, std::strerror(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  return data;
}

}  // namespace worker
