#include <windows.h>

#include <string>

#include "win32/api.h"
#include "worker/image.h"
#include "worker/local_path.h"

namespace worker {

const base::Error ErrImageNotLocalFile = base::Error::New("the Korvale image must be a local file");

namespace {

class HeldFile final : public LocalImage {
 public:
  explicit HeldFile(HANDLE h) : h_(h) {}
  ~HeldFile() override { ::CloseHandle(h_); }

 private:
  HANDLE h_;
};

}  // namespace

base::Result<std::unique_ptr<LocalImage>> OpenLocalImage(const std::string& path) {
  if (!IsLocalDrivePath(path)) return base::Fail(ErrImageNotLocalFile);
  std::u16string wide;
  if (!win32::ToUtf16(path, wide)) return base::Fail(ErrImageNotLocalFile);
  std::wstring w(wide.begin(), wide.end());
  std::wstring root = w.substr(0, 3);
  root[2] = L'\\';
  UINT type = ::GetDriveTypeW(root.c_str());
  if (type == DRIVE_REMOTE || type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) {
    return base::Fail(ErrImageNotLocalFile);
  }
  // Identification only: a path that reaches a pipe server cannot act as this process.
  HANDLE h = ::CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (h == INVALID_HANDLE_VALUE) return base::Fail(base::Errorf("open {}: Windows error {}", path, ::GetLastError()));
  auto held = std::make_unique<HeldFile>(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    return base::Fail(ErrImageNotLocalFile);
  }
  return std::unique_ptr<LocalImage>(std::move(held));
}

}  // namespace worker
