// A simulated Windows machine in a private temporary folder, for the back end's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "win32/simulated.h"

namespace device::testing {

using json = nlohmann::json;

inline std::string guidOf(std::uint32_t disk) {
  // Twenty-four fixed hex digits followed by 0xD15C0000 + disk in eight hex digits, 32 digits in
  // all; disk 1 ends in d15c0001.
  return fmt::format("5a1e00000000000000000000{:08x}", 0xD15C0000 + disk);
}
// Base plus disk number, for example 133500000000000001 for disk 1.
inline std::uint64_t arrivalOf(std::uint32_t disk) { return 133500000000000000ull + disk; }

// The 80 hex digits of the STORAGE_DEVICE_NUMBER_EX the machine reports, plus ":arrival".
inline std::string identityOf(std::uint32_t disk, const std::string& guid, std::uint64_t arrival) {
  // The disk number goes in as two hex digits followed by six zeros, so disk 1 gives 01000000. The
  // arrival follows the colon in decimal.
  return fmt::format("28000000280000000000000007000000{:02x}000000{}ffffffff:{}", disk, guid, arrival);
}
inline std::string identityOf(std::uint32_t disk) { return identityOf(disk, guidOf(disk), arrivalOf(disk)); }

inline json stick(std::uint32_t n, std::string vendor, std::string product, std::string serial) {
  // A USB stick with GUID and arrival derived from its number, a 16008609792-byte size and its own
  // backing file stickN.img in the machine folder.
  return {{"number", n},
          {"bus", "usb"},
          {"vendor", vendor},
          {"product", product},
          {"serial", serial},
          {"guid", guidOf(n)},
          {"size", 16008609792},
          {"arrival", arrivalOf(n)},
          {"contents", fmt::format("stick{}.img", n)},
          {"layout", {{"style", "mbr"}, {"partitions", {{{"style", 0}}}}}}};
}

inline json volumeOn(std::uint32_t disk, std::string mount, int nt) {
  json mounts = mount.empty() ? json::array() : json::array({mount});
  // In fmt, "{{" and "}}" are literal braces. volumeOn(1, "E:\\", 7) gives
  // {5a1e0001-0000-0000-0000-000000000007}, \Device\HarddiskVolume7 and one 1 GiB extent at offset
  // 1 MiB on disk 1. An empty mount yields no mount points.
  return {{"guid", fmt::format("{{5a1e{:04x}-0000-0000-0000-00000000{:04x}}}", disk, nt)},
          {"nt", fmt::format("\\Device\\HarddiskVolume{}", nt)},
          {"mounts", mounts},
          {"extents", {{{"disk", disk}, {"offset", 1048576}, {"length", 1073741824}}}}};
}

// An NVMe system disk (0) and one eligible stick (1) with a mounted volume.
inline json basicMachine() {
  // The system disk has no vendor and no backing file.
  json system = {{"number", 0},
                 {"bus", "nvme"},
                 {"product", "Samsung SSD 980"},
                 {"serial", "S64DNF0R"},
                 {"guid", guidOf(0)},
                 {"size", 500107862016},
                 {"arrival", arrivalOf(0)},
                 {"layout",
                  {{"style", "gpt"}, {"partitions", {{{"type", "efi"}}, {{"type", "msr"}}, {{"type", "basic"}}}}}}};
  // Three volumes: C: and an unmounted one on disk 0, and E: on stick 1. Tests address E: as
  // volumes[2].
  return {{"windows_dir", "C:\\Windows"},
          {"system_dir", "C:\\Windows\\system32"},
          {"page_files", {"\\??\\C:\\pagefile.sys"}},
          {"disks", {system, stick(1, "Kingmax", "Flash Drive", "KM-0001")}},
          {"volumes", {volumeOn(0, "C:\\", 3), volumeOn(0, "", 1), volumeOn(1, "E:\\", 7)}}};
}

class Machine {
 public:
  // The description is written to machine.json, and the simulated api reads that file, so later
  // edits to the file reach the same api.
  explicit Machine(const json& description) {
    // Eight random bytes give 16 hex digits, one new folder per machine.
    dir_ = std::filesystem::temp_directory_path() / ("tarlume-sim-" + base::HexLower(base::RandomBytes(8).value()));
    std::filesystem::create_directory(dir_);
    file_ = (dir_ / "machine.json").string();
    std::ofstream(file_, std::ios::binary) << description.dump(2);
    api_ = win32::NewSimulated(file_);
  }
  ~Machine() {
    std::error_code ec;
    // The error code is swallowed, so a failed cleanup cannot throw from the destructor.
    std::filesystem::remove_all(dir_, ec);
  }
  // A copy would share the folder and remove it a second time.
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  win32::Simulated& api() { return *api_; }
  const std::string& file() const { return file_; }
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }

  void edit(const std::function<void(json&)>& fn) {
    auto err = win32::EditMachine(file_, fn);
    // On failure the assertion returns from this function only; the calling test keeps running
    // with the failure recorded.
    ASSERT_FALSE(err) << err.message();
  }
  // Applies fn to every disk whose number equals n, and to none when no disk has it.
  void editDisk(std::uint32_t n, const std::function<void(json&)>& fn) {
    edit([&](json& j) {
      for (auto& d : j["disks"]) {
        if (d["number"] == n) fn(d);
      }
    });
  }

  // The raw contents of a disk's backing file (empty when it was never written).
  std::vector<std::uint8_t> contents(const std::string& name, std::size_t size) const {
    // Starts as size zeros; a missing or shorter file leaves the unread bytes zero, so a
    // never-written disk reads as all zeros.
    std::vector<std::uint8_t> out(size, 0);
    std::ifstream in(path(name), std::ios::binary);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
    return out;
  }

 private:
  std::filesystem::path dir_;
  std::string file_;
  std::unique_ptr<win32::Simulated> api_;
};

}  // namespace device::testing
