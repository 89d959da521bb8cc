// Test support: an image file on disk and the signed release that describes it, as the
// write-and-verify tests of the engine, the Windows back end and the worker need them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/crypto.h"
#include "release/codec.h"

namespace imaging::testing {

// Bytes that change with their position, so a chunk written to the wrong place shows.
inline std::vector<std::uint8_t> Pattern(std::int64_t size) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  return out;
}

struct SignedImage {
  std::vector<std::uint8_t> bytes;
  release::Envelope release;
};

// Writes a patterned image of `size` bytes to `path` and signs, with `private_key`, a
// writable x86_64/UEFI release of it served from `host` that expires in an hour.
inline SignedImage WriteSignedImage(const std::filesystem::path& path, std::int64_t size, std::string_view host,
                                    base::ByteView private_key) {
  SignedImage out{Pattern(size), {}};
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out.bytes.data()), static_cast<std::streamsize>(out.bytes.size()));
  release::Manifest m;
  m.Version = "1.0";
  m.Channel = "stable";
  m.URL = fmt::format("https://{}/korvale.iso", host);
  m.Size = size;
  m.SHA256 = base::HexLower(base::Sha256Of(out.bytes));
  m.Expires =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() + std::chrono::hours(1));
  m.RawWritable = true;
  m.Architectures = {"x86_64"};
  m.BootModes = {"uefi"};
  out.release = release::Sign(m, private_key).value();
  return out;
}

}  // namespace imaging::testing
