// A simulated Windows machine answering the facade where Windows is absent: disks,
// volumes, partition layouts, paging files and arrival times described by a small JSON
// file, raw contents in ordinary (sparse) files. It enforces what the drive logic
// depends on: sharing and volume locks, no raw writes into a mounted unlocked volume,
// aligned unbuffered transfers, read-only disks, and handles of an unplugged or swapped
// disk failing. The description is read again whenever the file changes, so another
// process (a worker started on the same machine) sees every change a test makes.
// Handles, sharing and volume locks belong to the process that holds them; what another
// program does is described instead ("in_use").
//
// The description, every key optional except where noted:
// {
//   "windows_dir": "C:\\Windows", "system_dir": "C:\\Windows\\System32",
//   "page_files": ["\\??\\C:\\pagefile.sys"],           // as NtQuerySystemInformation names them
//   "disks": [{
//     "number": 1,                                       // required: \\.\PhysicalDrive1
//     "present": true, "bus": "usb" | "sata" | "nvme" | <BusType number>,
//     "vendor": "Kingmax", "product": "Flash", "serial": "KM-1",
//     "guid": "<32 hex digits, stored bytes>",           // all zero: no attachment GUID
//     "size": 8004304896, "sector_size": 512, "read_only": false,
//     "descriptor_size": 5000,                           // pads the storage descriptor to this length
//     "arrival": 133500000000000000,                     // absent: no arrival time
//     "layout": {"style": "gpt" | "mbr" | "raw", "partitions": [
//        {"type": "efi" | "msr" | "recovery" | "basic" | "<32 hex>", "style": 1,
//         "service": false, "attributes": 0}]},
//     "contents": "stick1.img",                          // relative to the description
//     "interfaces": 1                                    // disk interfaces that reach it
//   }],
//   "volumes": [{
//     "guid": "{...}", "nt": "\\Device\\HarddiskVolume3", "mounts": ["C:\\"],
//     "extents": [{"disk": 0, "offset": 1048576, "length": 1073741824}],
//     "in_use": false                                    // another program keeps it open
//   }],
//   "fail": [{"call": "DeviceIoControl", "error": 31, "path": "PhysicalDrive2",
//             "control": 2954372, "returned": 39}]       // returned: cut the reply instead
// }
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "win32/api.h"

namespace win32 {

class Simulated;

// Reported when the description cannot be read; its text names the reason.
inline constexpr Dword kErrorBadMachine = 0x20000001;

std::unique_ptr<Simulated> NewSimulated(std::string path);

class Simulated : public Api {
 public:
  // What a test may look at besides the calls.
  virtual std::size_t OpenHandles() = 0;
  // Volume GUIDs locked through a handle of this process.
  virtual std::vector<std::string> LockedVolumes() = 0;
  // Every SetThreadExecutionState call that succeeded: thread and flags.
  virtual std::vector<std::pair<std::thread::id, Dword>> ExecutionStates() = 0;
};

// Rewrites a description in place (atomically), for tests and their child processes.
base::Error EditMachine(const std::string& path, const std::function<void(nlohmann::json&)>& edit);

}  // namespace win32
