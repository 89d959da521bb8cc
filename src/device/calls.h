// The three helpers through which the Windows back end reaches a device: open a path
// with the sharing and caching rule raw writing needs, issue a control code, and read a
// text field out of a reply buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "win32/api.h"

namespace device {

using win32::Dword;

// Owns one win32::Handle (a raw facade value) and closes it with CloseHandle when it goes away.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  OwnedHandle(win32::Api& api, win32::Handle h) : api_(&api), h_(h) {}
  OwnedHandle(OwnedHandle&& o) noexcept : api_(o.api_), h_(o.h_) { o.api_ = nullptr; }
  OwnedHandle& operator=(OwnedHandle&& o) noexcept;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { (void)Close(); }

  win32::Handle get() const { return h_; }
  win32::Api& api() const { return *api_; }
  bool valid() const { return api_ != nullptr; }
  // Closes now; the error of CloseHandle, if any.
  base::Error Close();

 private:
  win32::Api* api_ = nullptr;
  win32::Handle h_ = 0;
};

struct OpenRule {
  Dword share = 0;
  Dword flags = 0;
};

inline constexpr std::string_view kPhysicalDrivePrefix = "\\\\.\\PhysicalDrive";

// Share mode and flags for opening `path` with `access`.
OpenRule openRule(std::string_view path, Dword access);

base::Result<OwnedHandle> handle(win32::Api& api, std::string_view path, Dword access);
base::Result<Dword> ioctlResult(const OwnedHandle& h, Dword code, std::span<const std::uint8_t> in,
                                std::span<std::uint8_t> out);
base::Error ioctl(const OwnedHandle& h, Dword code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

// The NUL-terminated text at `offset`, trimmed; empty for offset 0, an offset past the
// buffer or a text without its NUL.
std::string cstr(std::span<const std::uint8_t> buffer, std::uint32_t offset);

// Little-endian reads at a byte offset the caller has checked.
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at);
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at);
std::uint64_t le64(std::span<const std::uint8_t> b, std::size_t at);

}  // namespace device
