// Which physical disks hold storage the running Windows depends on: the volumes of the
// Windows and system folders, paging files, unmounted and multi-disk volumes, and
// partitions Windows or the firmware needs. The two deciding rules work on plain data.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "device/calls.h"
#include "win32/api.h"

namespace device {

struct volume {
  std::string path;                  // \\?\Volume{GUID}, no trailing backslash
  std::vector<std::uint32_t> disks;  // one per extent, in extent order
  std::vector<std::string> mounts;   // each ending in a backslash
  std::string ntPath;                // \Device\HarddiskVolumeN
};

using protectedSet = std::set<std::uint32_t>;

inline constexpr std::size_t kPageInfoSize = 1 << 20;
inline constexpr std::size_t kLayoutSize = 65536;

base::Result<std::vector<volume>> volumes(win32::Api& api);
base::Result<std::vector<std::string>> pageFiles(win32::Api& api);
base::Result<protectedSet> protectedVolumes(win32::Api& api, const std::vector<volume>& vols);
base::Result<bool> bootPartitions(const OwnedHandle& disk);

// The paging-file chain of a SystemPageFileInformation reply: `returned` bytes of
// `reply` are valid, and name pointers must point inside them.
base::Result<std::vector<std::string>> parsePageFiles(std::span<const std::uint8_t> reply, std::size_t returned);
// The disks the volume facts protect, given the two folders and the paging-file names.
base::Result<protectedSet> protectedDisks(const std::vector<volume>& vols, const std::string& windowsDir,
                                          const std::string& systemDir, const std::vector<std::string>& pageFiles);
base::Result<bool> windowsProtectedPartitionLayout(std::span<const std::uint8_t> layout);

}  // namespace device
