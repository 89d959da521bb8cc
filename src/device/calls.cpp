/*
 * Implements the helpers over the win32::Api facade, plus byte readers for reply buffers.
 * OwnedHandle keeps the Api it came from, so a handle opened by handle() is closed through the
 * same facade; ioctlResult and ioctl issue control codes on such a handle, and cstr and the
 * little-endian readers pull fields out of the replies.
 */
#include "device/calls.h"

#include <cctype>

#include "base/unicode.h"

namespace device {

// Closes the handle already held before taking the other's; the source's api_ is cleared so its
// destructor closes nothing.
OwnedHandle& OwnedHandle::operator=(OwnedHandle&& o) noexcept {
  if (this != &o) {
    (void)Close();
    api_ = o.api_;
    h_ = o.h_;
    o.api_ = nullptr;
  }
  return *this;
}

base::Error OwnedHandle::Close() {
  if (api_ == nullptr) return {};
  win32::Api* api = api_;
  // Cleared before the call, so a failed CloseHandle is never retried by a later Close or the
  // destructor.
  api_ = nullptr;
  if (auto st = api->CloseHandle(h_); !st) return win32::Failure(*api, "CloseHandle", st);
  return {};
}

OpenRule openRule(std::string_view path, Dword access) {
  if (path.starts_with(kPhysicalDrivePrefix)) {
    // Writing to a whole drive lets others only read and sends writes straight to the device,
    // bypassing the cache.
    if (access & win32::kGenericWrite) {
      return {win32::kFileShareRead, win32::kFileFlagWriteThrough | win32::kFileFlagNoBuffering};
    }
  }
  // Volumes, interfaces and read-only or query-only opens share read and write with no flags; the
  // prefix match is case-sensitive.
  return {win32::kFileShareRead | win32::kFileShareWrite, 0};
}

base::Result<OwnedHandle> handle(win32::Api& api, std::string_view path, Dword access) {
  auto wide = base::UTF16FromUTF8(path);
  // A path that is not valid UTF-8 fails before any system call.
  if (!wide) return base::Fail(base::Error::New("invalid device path"));
  OpenRule rule = openRule(path, access);
  win32::Handle h = 0;
  if (auto st = api.CreateFileW(*wide, access, rule.share, win32::kOpenExisting, rule.flags, &h); !st) {
    return base::Fail(win32::Failure(api, "CreateFileW", st));
  }
  return OwnedHandle(api, h);
}

base::Result<Dword> ioctlResult(const OwnedHandle& h, Dword code, std::span<const std::uint8_t> in,
                                std::span<std::uint8_t> out) {
  Dword returned = 0;
  // The returned count lets callers tell a full reply from a short one.
  if (auto st = h.api().DeviceIoControl(h.get(), code, in, out, &returned); !st) {
    return base::Fail(win32::Failure(h.api(), "DeviceIoControl", st));
  }
  return returned;
}

base::Error ioctl(const OwnedHandle& h, Dword code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  auto r = ioctlResult(h, code, in, out);
  return r ? base::Error{} : r.error();
}

std::string cstr(std::span<const std::uint8_t> buffer, std::uint32_t offset) {
  // Offset 0 and offsets at or past the end mean no text.
  if (offset == 0 || offset >= buffer.size()) return {};
  std::size_t end = offset;
  while (end < buffer.size() && buffer[end] != 0) ++end;
  // Text running to the end of the buffer without a NUL also counts as no text.
  if (end == buffer.size()) return {};
  std::size_t begin = offset;
  while (begin < end && std::isspace(buffer[begin])) ++begin;
  while (end > begin && std::isspace(buffer[end - 1])) --end;
  return std::string(reinterpret_cast<const char*>(buffer.data()) + begin, end - begin);
}

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  // Bytes 0x34, 0x12 give 0x1234; le32 and le64 build on this, low half first.
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(le16(b, at)) | (static_cast<std::uint32_t>(le16(b, at + 2)) << 16);
}
std::uint64_t le64(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint64_t>(le32(b, at)) | (static_cast<std::uint64_t>(le32(b, at + 4)) << 32);
}

}  // namespace device
