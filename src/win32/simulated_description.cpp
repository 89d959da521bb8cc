/*
 * Turns the parsed JSON description into the plain Disk, Volume and InjectedFailure records,
 * putting a default in place of each absent optional key. parseDescription walks disks, volumes
 * and fails in file order and hands each entry to its own parser, which resolves names through
 * fixed tables. A missing required key, an unknown name or bad GUID text throws, and nothing here
 * catches it.
 */
#include "win32/simulated_description.h"

#include <map>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/path.h"

namespace win32::sim {

namespace {

using json = nlohmann::json;

Dword busOf(const json& bus) {
  // A number passes through as the bus type; a name must be usb, sata or nvme, or map::at throws
  // std::out_of_range.
  if (bus.is_number()) return bus.get<Dword>();
  static const std::map<std::string, Dword> kBus = {{"usb", kBusTypeUsb},
                                                    {"sata", kBusTypeSata},
                                                    {"nvme", kBusTypeNvme}};
  return kBus.at(bus.get<std::string>());
}

Guid partitionType(const std::string& name) {
  static const std::map<std::string, Guid> kType = {
      {"efi", kPartitionSystemGuid},
      {"msr", kPartitionMsftReservedGuid},
      {"recovery", kPartitionMsftRecoveryGuid},
      {"basic", kPartitionBasicDataGuid},
  };
  auto it = kType.find(name);
  // Table names come first; any other text must be 32 hex digits.
  return it != kType.end() ? it->second : parseGuid(name);
}

void parseLayout(const json& layout, Disk& disk) {
  static const std::map<std::string, Dword> kStyle = {{"mbr", kPartitionStyleMbr},
                                                      {"gpt", kPartitionStyleGpt},
                                                      {"raw", kPartitionStyleRaw}};
  // An absent style means raw; an unknown one throws.
  disk.layoutStyle = kStyle.at(layout.value("style", "raw"));
  for (const auto& p : layout.value("partitions", json::array())) {
    Partition part;
    // A partition without its own style takes the disk's layout style, so entries under a "gpt"
    // layout become GPT partitions.
    part.style = p.value("style", disk.layoutStyle);
    part.service = p.value("service", false);
    part.type = partitionType(p.value("type", "basic"));
    part.attributes = p.value("attributes", std::uint64_t{0});
    disk.partitions.push_back(part);
  }
}

Disk parseDisk(const json& d, const std::filesystem::path& dir) {
  Disk disk;
  disk.number = d.at("number").get<std::uint32_t>();
  disk.present = d.value("present", true);
  disk.bus = busOf(d.value("bus", json("usb")));
  disk.vendor = d.value("vendor", "");
  disk.product = d.value("product", "");
  disk.serial = d.value("serial", "");
  // The default GUID is the disk number plus one as 32 hex digits: disk 1 gives thirty zeros then
  // "02", so its last byte is 2 and the default is never all zero.
  disk.guid = parseGuid(d.value("guid", fmt::format("{:032x}", disk.number + 1)));
  // The default size is 8 << 30 = 8589934592 bytes.
  disk.size = d.value("size", std::int64_t{8} << 30);
  disk.sector = d.value("sector_size", Dword{512});
  disk.descriptorSize = d.value("descriptor_size", Dword{0});
  disk.readOnly = d.value("read_only", false);
  // A null arrival counts as absent.
  if (d.contains("arrival") && !d["arrival"].is_null()) disk.arrival = d["arrival"].get<std::uint64_t>();
  parseLayout(d.value("layout", json{{"style", "raw"}}), disk);
  disk.interfaces = d.value("interfaces", 1);
  if (d.contains("contents"))
    disk.contents = base::PathToUTF8(dir / base::PathFromUTF8(d["contents"].get<std::string>()));
  return disk;
}

Volume parseVolume(const json& v) {
  Volume vol;
  vol.guid = v.at("guid").get<std::string>();
  vol.nt = v.value("nt", "");
  vol.mounts = v.value("mounts", std::vector<std::string>{});
  vol.inUse = v.value("in_use", false);
  // "extents" is required; each extent defaults to offset 1048576 and length 1073741824.
  for (const auto& e : v.at("extents")) {
    vol.extents.push_back({e.at("disk").get<std::uint32_t>(), e.value("offset", std::uint64_t{1} << 20),
                           e.value("length", std::uint64_t{1} << 30)});
  }
  return vol;
}

InjectedFailure parseFailure(const json& f) {
  InjectedFailure fail;
  fail.call = f.at("call").get<std::string>();
  fail.path = f.value("path", "");
  fail.error = f.value("error", kErrorGenFailure);
  // Control and returned stay empty unless given, so an absent one narrows nothing.
  if (f.contains("control")) fail.control = f["control"].get<Dword>();
  if (f.contains("returned")) fail.returned = f["returned"].get<Dword>();
  return fail;
}

}  // namespace

Guid parseGuid(const std::string& hex) {
  Guid g;
  if (hex.size() != 32) throw std::invalid_argument("a GUID is 32 hex digits: " + hex);
  // Byte i comes from digits 2i and 2i+1, e.g. "0a…" makes bytes[0] 10.
  for (int i = 0; i < 16; ++i) g.bytes[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return g;
}

Description parseDescription(const json& j, const std::filesystem::path& dir) {
  Description m;
  // An absent key keeps the record's own default directory.
  m.windowsDir = j.value("windows_dir", m.windowsDir);
  m.systemDir = j.value("system_dir", m.systemDir);
  m.pageFiles = j.value("page_files", std::vector<std::string>{});
  for (const auto& d : j.value("disks", json::array())) m.disks.push_back(parseDisk(d, dir));
  for (const auto& v : j.value("volumes", json::array())) m.volumes.push_back(parseVolume(v));
  for (const auto& f : j.value("fail", json::array())) m.fails.push_back(parseFailure(f));
  return m;
}

}  // namespace win32::sim
