/*
 * Implements the File interface and the path functions with Win32 handles, in line with the POSIX
 * version: UTF-8 paths are converted to wide text, handles share read, write and delete, end of
 * file reads as 0 bytes, and removal takes the name away at once where the system allows.
 * WindowsFile owns one handle; Close or the destructor releases it, and after Close each method
 * returns ErrFileClosed.
 */
#include <windows.h>

#include <vector>

#include "base/file.h"
#include "base/win32_security.h"
#include "base/win32_text.h"

namespace base {

namespace {

Error Failure(const std::string& op, const std::string& path, DWORD code) {
  return win32::CodeError(path.empty() ? op : op + " " + path, code);
}

// Windows 10 names that mingw-w64 declares only for newer _WIN32_WINNT values.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
// Flags for the extended disposition call: delete, with POSIX semantics.
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
struct DispositionInfoEx {
  DWORD flags;
};

// Transfers are capped so a length always fits the DWORD the calls take.
constexpr std::size_t kMaxTransfer = 1u << 30;

// Volume serial plus the 64-bit file index, joined from its two halves, identify the file; only a
// disk file that is not a folder counts as regular.
FileIdentity Identity(const BY_HANDLE_FILE_INFORMATION& info, DWORD type) {
  bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return FileIdentity{
      info.dwVolumeSerialNumber,
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
      type == FILE_TYPE_DISK && !directory,
      static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow),
  };
}

Result<FileIdentity> StatHandle(HANDLE h, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return Fail(Failure("stat", path, ::GetLastError()));
  return Identity(info, ::GetFileType(h));
}

class WindowsFile final : public File {
 public:
  WindowsFile(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  ~WindowsFile() override {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  WindowsFile(const WindowsFile&) = delete;
  WindowsFile& operator=(const WindowsFile&) = delete;

  Result<std::size_t> Read(std::span<std::uint8_t> buf) override {
    if (h_ == INVALID_HANDLE_VALUE) return Fail(ErrFileClosed);
    DWORD n = 0;
    // Larger buffers are read only in part; the returned count tells the caller how far it got,
    // and ReadFull loops.
    if (!::ReadFile(h_, buf.data(), static_cast<DWORD>(std::min(buf.size(), kMaxTransfer)), &n, nullptr)) {
      DWORD code = ::GetLastError();
      // End of file and a closed pipe read as 0 bytes, the same end signal as POSIX read.
      if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
      return Fail(Failure("read", path_, code));
    }
    return n;
  }
  Result<std::size_t> Write(std::span<const std::uint8_t> buf) override {
    if (h_ == INVALID_HANDLE_VALUE) return Fail(ErrFileClosed);
    DWORD n = 0;
    if (!::WriteFile(h_, buf.data(), static_cast<DWORD>(std::min(buf.size(), kMaxTransfer)), &n, nullptr)) {
      return Fail(Failure("write", path_, ::GetLastError()));
    }
    return n;
  }
  Error SeekStart() override {
    if (h_ == INVALID_HANDLE_VALUE) return ErrFileClosed;
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(h_, zero, nullptr, FILE_BEGIN)) return Failure("seek", path_, ::GetLastError());
    return {};
  }
  Result<FileIdentity> Stat() override {
    if (h_ == INVALID_HANDLE_VALUE) return Fail(ErrFileClosed);
    return StatHandle(h_, path_);
  }
  Error Sync() override {
    if (h_ == INVALID_HANDLE_VALUE) return ErrFileClosed;
    if (!::FlushFileBuffers(h_)) return Failure("sync", path_, ::GetLastError());
    return {};
  }
  Error Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return ErrFileClosed;
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;  // never closed twice, even when closing reports an error
    if (!::CloseHandle(h)) return Failure("close", path_, ::GetLastError());
    return {};
  }

 private:
  HANDLE h_;
  std::string path_;
};

}  // namespace

Result<std::unique_ptr<File>> OpenFile(const std::string& path, OpenOptions o) {
  auto wide = win32::Wide(path);
  if (!wide) return Fail(Errorf("open {}: {}", path, wide.error()));
  DWORD access = (o.read ? GENERIC_READ : 0) | (o.write ? GENERIC_WRITE : 0);
  // Sharing like POSIX files: others may read, write and remove while this is open.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  win32::PrivateAccess owner_only;
  SECURITY_ATTRIBUTES* security = nullptr;
  // Owner-only permissions apply only when creating; an existing file keeps its own. owner_only
  // must outlive CreateFileW, since security points into it.
  if (o.create_exclusive && o.owner_only) {
    if (Error err = owner_only.Init(/*folder=*/false)) return Fail(Errorf("open {}: {}", path, err.message()));
    security = owner_only.attributes();
  }
  // The backup flag lets a folder open as on POSIX; callers tell it apart by Stat().
  HANDLE h = ::CreateFileW(wide->c_str(), access, share, security, o.create_exclusive ? CREATE_NEW : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(Failure("open", path, ::GetLastError()));
  return std::unique_ptr<File>(new WindowsFile(h, path));
}

Result<FileIdentity> StatPath(const std::string& path) {
  auto wide = win32::Wide(path);
  if (!wide) return Fail(Errorf("stat {}: {}", path, wide.error()));
  // Query-only access; the backup flag lets folders open too.
  HANDLE h = ::CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(Failure("stat", path, ::GetLastError()));
  // The handle is closed whether or not the query succeeded.
  auto id = StatHandle(h, path);
  ::CloseHandle(h);
  return id;
}

Error RemoveFile(const std::string& path) {
  auto wide = win32::Wide(path);
  if (!wide) return Errorf("remove {}: {}", path, wide.error());
  // Like unlink: the name goes at once even while the file is open elsewhere (POSIX
  // semantics, Windows 10 1709 on); older systems fall back to delete-on-last-close.
  HANDLE h = ::CreateFileW(wide->c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failure("remove", path, ::GetLastError());
  // FILE_FLAG_OPEN_REPARSE_POINT above opens a link itself, so the link is removed, not its
  // target.
  DispositionInfoEx posix{kDispositionDelete | kDispositionPosixSemantics};
  BOOL ok = ::SetFileInformationByHandle(h, kFileDispositionInfoEx, &posix, sizeof(posix));
  // Systems without the extended class reject the call; the plain disposition then deletes on last
  // close.
  if (!ok) {
    FILE_DISPOSITION_INFO plain{TRUE};
    ok = ::SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof(plain));
  }
  // Read before CloseHandle, which may overwrite the last-error value.
  DWORD code = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) return Failure("remove", path, code);
  return {};
}

}  // namespace base
