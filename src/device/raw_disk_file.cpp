/*
 * Implements the raw-disk file on an owned Windows handle. Each read or write is capped at
 * kMaxTransfer bytes. When the caller's memory is not 4096-aligned, the transfer goes through a
 * bounce buffer that grows to the largest size requested and is then reused. Each method first
 * turns a closed handle into ErrFileClosed.
 */
#include "device/raw_disk_file.h"

#include <cstring>
#include <limits>

namespace device {

namespace {
constexpr std::size_t kAlign = 4096;
bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % kAlign == 0; }
// This is the largest multiple of 4096 that a Dword can count, so a capped transfer is still a
// whole number of 4096-byte blocks; with a 32-bit Dword it is 4,294,963,200.
constexpr std::size_t kMaxTransfer = std::numeric_limits<Dword>::max() / kAlign * kAlign;
}  // namespace

std::span<std::uint8_t> RawDiskFile::bounce(std::size_t size) {
  // The buffer only grows: a smaller request reuses the existing buffer, and its earlier contents
  // are not cleared.
  if (bounceSize_ < size) {
    bounce_.reset(new (std::align_val_t{kAlign}) std::uint8_t[size]);
    bounceSize_ = size;
  }
  return {bounce_.get(), size};
}

base::Result<std::size_t> RawDiskFile::Read(std::span<std::uint8_t> buf) {
  if (!handle_.valid()) return base::Fail(base::ErrFileClosed);
  // A longer request is transferred only in part, and the returned count tells the caller how much
  // was done.
  buf = buf.first(std::min(buf.size(), kMaxTransfer));
  std::span<std::uint8_t> target = aligned(buf.data()) ? buf : bounce(buf.size());
  Dword read = 0;
  if (auto st = handle_.api().ReadFile(handle_.get(), target, &read); !st) {
    return base::Fail(win32::Failure(handle_.api(), "ReadFile", st));
  }
  // Only the bytes actually read are copied back from the bounce buffer.
  if (target.data() != buf.data()) std::memcpy(buf.data(), target.data(), read);
  return read;
}

base::Result<std::size_t> RawDiskFile::Write(std::span<const std::uint8_t> buf) {
  if (!handle_.valid()) return base::Fail(base::ErrFileClosed);
  buf = buf.first(std::min(buf.size(), kMaxTransfer));
  std::span<const std::uint8_t> source = buf;
  if (!aligned(buf.data())) {
    auto b = bounce(buf.size());
    std::memcpy(b.data(), buf.data(), buf.size());
    source = b;
  }
  Dword written = 0;
  if (auto st = handle_.api().WriteFile(handle_.get(), source, &written); !st) {
    return base::Fail(win32::Failure(handle_.api(), "WriteFile", st));
  }
  return written;
}

base::Error RawDiskFile::SeekStart() {
  if (!handle_.valid()) return base::ErrFileClosed;
  if (auto st = handle_.api().SetFilePointerEx(handle_.get(), 0, win32::kFileBegin, nullptr); !st) {
    return win32::Failure(handle_.api(), "SetFilePointerEx", st);
  }
  return {};
}

base::Result<base::FileIdentity> RawDiskFile::Stat() {
  if (!handle_.valid()) return base::Fail(base::ErrFileClosed);
  // An open raw disk always reports a default-constructed identity.
  return base::FileIdentity{};
}

base::Error RawDiskFile::Sync() {
  if (!handle_.valid()) return base::ErrFileClosed;
  if (auto st = handle_.api().FlushFileBuffers(handle_.get()); !st) {
    return win32::Failure(handle_.api(), "FlushFileBuffers", st);
  }
  return {};
}

base::Error RawDiskFile::Close() {
  // A second Close returns ErrFileClosed instead of closing again.
  if (!handle_.valid()) return base::ErrFileClosed;
  return handle_.Close();
}

}  // namespace device
