// The simulated machine's description (the JSON file simulated.h documents) read into
// plain records, so that the replies and the machine state never look at JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "win32/api.h"

namespace win32::sim {

struct Partition {
  Dword style = kPartitionStyleMbr;
  bool service = false;
  Guid type = kPartitionBasicDataGuid;
  std::uint64_t attributes = 0;
};

struct Disk {
  std::uint32_t number = 0;
  bool present = true;
  Dword bus = kBusTypeUsb;
  std::string vendor, product, serial;
  Guid guid;
  std::int64_t size = 0;
  Dword sector = 512;
  Dword descriptorSize = 0;  // pads the storage descriptor to this length
  bool readOnly = false;
  std::optional<std::uint64_t> arrival;
  Dword layoutStyle = kPartitionStyleRaw;
  std::vector<Partition> partitions;
  std::string contents;  // the file holding the raw contents; empty: none
  int interfaces = 1;    // device interfaces through which the disk is reached
};

struct Extent {
  std::uint32_t disk = 0;
  std::uint64_t offset = 0, length = 0;
};

struct Volume {
  std::string guid, nt;
  std::vector<std::string> mounts;
  std::vector<Extent> extents;
  bool inUse = false;
};

// One "fail" entry: the call it hits, narrowed by path text and control code; with
// `returned` the call succeeds with its reply cut to that many bytes instead.
struct InjectedFailure {
  std::string call, path;
  Dword error = kErrorGenFailure;
  std::optional<Dword> control, returned;
};

struct Description {
  std::string windowsDir = "C:\\Windows", systemDir = "C:\\Windows\\System32";
  std::vector<std::string> pageFiles;
  std::vector<Disk> disks;
  std::vector<Volume> volumes;
  std::vector<InjectedFailure> fails;
};

// Throws on a malformed description; the machine reports that as kErrorBadMachine.
Description parseDescription(const nlohmann::json& j, const std::filesystem::path& dir);

// 32 hex digits as the GUID's 16 stored bytes; throws on anything else.
Guid parseGuid(const std::string& hex);

}  // namespace win32::sim
