// Shapes shared by every consumer of a release: the signed envelope, the manifest inside
// it, the progress callback and the stage texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace release {

using Time = std::chrono::sys_time<std::chrono::nanoseconds>;

struct Envelope {
  std::string Payload;
  std::string Signature;
  bool operator==(const Envelope&) const = default;
};

struct Manifest {
  std::string Version;
  std::string Channel;
  std::string URL;
  std::int64_t Size = 0;
  std::string SHA256;
  Time Expires{};
  bool RawWritable = false;
  std::vector<std::string> Architectures;
  std::vector<std::string> BootModes;
};

// Stage text, done, total (bytes, or steps such as 0 of 1 and 1 of 1).
using Progress = std::function<void(std::string_view stage, std::int64_t done, std::int64_t total)>;

inline constexpr std::string_view StageCheckingCache = "Checking cached Korvale";
inline constexpr std::string_view StageRetrying = "Download interrupted. Retrying...";
inline constexpr std::string_view StageDownloading = "Downloading Korvale";

}  // namespace release
