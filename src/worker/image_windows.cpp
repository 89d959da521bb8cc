/*
 * The path must pass release::IsLocalPath and convert to UTF-16. The opened handle must then be a
 * disk file that is neither a directory nor a reparse point, or the caller's refusal error comes
 * back. The held handle backs LocalImage, and ReadJobFile reads the job file through it up to a
 * limit.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "base/win32_text.h"
#include "worker/image.h"

namespace worker {

const base::Error ErrJobNotLocalFile = base::Error::New("the USB writer request must be a local file");

namespace {

class HeldFile final : public LocalImage {
 public:
  explicit HeldFile(HANDLE h) : h_(h) {}
  ~HeldFile() override { ::CloseHandle(h_); }
  HANDLE handle() const { return h_; }

 private:
  HANDLE h_;
};

base::Result<std::unique_ptr<HeldFile>> OpenRegular(const std::string& path, const base::Error& refusal) {
  // A path outside the rule and one that cannot be converted both give the refusal rather than a
  // conversion error, so the caller sees one reason for either.
  if (!release::IsLocalPath(path)) return base::Fail(refusal);
  auto wide = base::win32::Wide(path);
  if (!wide) return base::Fail(refusal);
  // Identification only: a path that reaches a pipe server cannot act as this process.
  HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  // FILE_SHARE_DELETE is not granted, so while this handle is open the file cannot be deleted or
  // renamed. Others may still open it to read or write.
  if (h == INVALID_HANDLE_VALUE) return base::Fail(base::win32::LastError("open " + path));
  // Wrapped before the checks so that each refusal below closes the handle. FILE_TYPE_DISK rules
  // out pipes and character devices, and the attribute test rules out directories and links.
  auto held = std::make_unique<HeldFile>(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    return base::Fail(refusal);
  }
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
  std::string data(limit, '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    DWORD n = 0;
    // ReadFile takes a DWORD length, so each call asks for at most 1 << 20 bytes (1 MiB). A 3 MiB
    // limit therefore takes at least three reads.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - got, 1 << 20));
    if (!::ReadFile((*held)->handle(), data.data() + got, want, &n, nullptr)) {
      return base::Fail(base::win32::LastError("read " + path));
    }
    // A successful read of zero bytes is end of file, and the buffer then shrinks to the bytes
    // read.
    if (n == 0) break;
    got += n;
  }
  data.resize(got);
  return data;
}

}  // namespace worker
