// The raw drive opened by the Windows back end as an ordinary file: unbuffered, so each
// transfer must be sector-aligned in offset and length; the memory side is aligned here.
#pragma once

#include <memory>
#include <string>

#include "base/file.h"
#include "device/calls.h"

namespace device {

class RawDiskFile final : public base::File {
 public:
  RawDiskFile(OwnedHandle h, std::string path) : handle_(std::move(h)), path_(std::move(path)) {}
  base::Result<std::size_t> Read(std::span<std::uint8_t> buf) override;
  base::Result<std::size_t> Write(std::span<const std::uint8_t> buf) override;
  base::Error SeekStart() override;
  base::Result<base::FileIdentity> Stat() override;
  base::Error Sync() override;
  base::Error Close() override;

  // The open handle; invalid once closed.
  const OwnedHandle& handle() const { return handle_; }
  const std::string& path() const { return path_; }

 private:
  std::span<std::uint8_t> bounce(std::size_t size);

  OwnedHandle handle_;
  std::string path_;
  struct AlignedFree {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{4096}); }
  };
  std::unique_ptr<std::uint8_t[], AlignedFree> bounce_;
  std::size_t bounceSize_ = 0;
};

}  // namespace device
