/*
 * Implements the File interface and the path functions with POSIX descriptors. PosixFile owns one
 * descriptor, released by Close or else by the destructor; after Close each method returns
 * ErrFileClosed without a system call. Failures carry the operation, the path and the strerror
 * text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file.h"

namespace base {

namespace {

Error Errno(const std::string& op, const std::string& path, int err) {
  // Text is "op path: reason", or "op: reason" when the path is empty.
  return Error::New(path.empty() ? op + ": " + std::strerror(err) : op + " " + path + ": " + std::strerror(err));
}

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Result<std::size_t> Read(std::span<std::uint8_t> buf) override {
    if (fd_ < 0) return Fail(ErrFileClosed);
    for (;;) {
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      // May move fewer bytes than asked; ReadFull and WriteFull loop over that.
      if (n >= 0) return static_cast<std::size_t>(n);
      // Interrupted calls are retried; any other error is reported.
      if (errno != EINTR) return Fail(Errno("read", path_, errno));
    }
  }
  Result<std::size_t> Write(std::span<const std::uint8_t> buf) override {
    if (fd_ < 0) return Fail(ErrFileClosed);
    for (;;) {
      ssize_t n = ::write(fd_, buf.data(), buf.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return Fail(Errno("write", path_, errno));
    }
  }
  Error SeekStart() override {
    if (fd_ < 0) return ErrFileClosed;
    if (::lseek(fd_, 0, SEEK_SET) < 0) return Errno("seek", path_, errno);
    return {};
  }
  Result<FileIdentity> Stat() override {
    if (fd_ < 0) return Fail(ErrFileClosed);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Fail(Errno("stat", path_, errno));
    // Device and inode identify the file; size and the regular-file flag come along.
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        S_ISREG(st.st_mode), static_cast<std::int64_t>(st.st_size)};
  }
  Error Sync() override {
    if (fd_ < 0) return ErrFileClosed;
    if (::fsync(fd_) != 0) return Errno("sync", path_, errno);
    return {};
  }
  Error Close() override {
    if (fd_ < 0) return ErrFileClosed;
    int fd = fd_;
    fd_ = -1;  // never closed twice, even when close reports an error
    if (::close(fd) != 0) return Errno("close", path_, errno);
    return {};
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

Result<std::unique_ptr<File>> OpenFile(const std::string& path, OpenOptions o) {
  // O_CLOEXEC keeps the descriptor out of child processes.
  int flags = O_CLOEXEC;
  // Read with write gives O_RDWR, write alone O_WRONLY, anything else read-only.
  flags |= o.read && o.write ? O_RDWR : (o.write ? O_WRONLY : O_RDONLY);
  if (o.create_exclusive) flags |= O_CREAT | O_EXCL;
  // The mode matters only when O_CREAT is set: 0600 owner-only, else 0644.
  int fd = ::open(path.c_str(), flags, o.owner_only ? 0600 : 0644);
  if (fd < 0) return Fail(Errno("open", path, errno));
  return std::unique_ptr<File>(new PosixFile(fd, path));
}

Result<FileIdentity> StatPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(Errno("stat", path, errno));
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), S_ISREG(st.st_mode),
                      static_cast<std::int64_t>(st.st_size)};
}

Error RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Errno("remove", path, errno);
  return {};
}

}  // namespace base
