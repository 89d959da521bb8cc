// Discovery and identity on simulated Windows machines.
#include <gtest/gtest.h>

#include "device/discovery.h"
#include "device/native.h"
#include "device/tests/machine.h"
#include "win32/unavailable.h"

namespace device {
namespace {

using testing::json;
using testing::Machine;

// Builds the record discover should return for stick n from testing::stick: the raw path
// \\.\PhysicalDriveN, identityOf(n) and the stick's 16008609792-byte size, with USB, Physical and
// Known set. The name is the stick's product and the vendor its manufacturer, so callers pass them
// in that order.
safety::Device record(std::uint32_t n, std::string name, std::string vendor, std::string serial, bool readOnly,
                      bool system) {
  safety::Device d;
  d.Path = fmt::format("\\\\.\\PhysicalDrive{}", n);
  d.Name = std::move(name);
  d.Manufacturer = std::move(vendor);
  d.Serial = std::move(serial);
  d.Identity = testing::identityOf(n);
  d.Capacity = 16008609792;
  d.USB = d.Physical = d.Known = true;
  d.ReadOnly = readOnly;
  d.System = system;
  return d;
}

// The NVMe system disk and a row of sticks, each showing one rule.
json busyMachine() {
  // basicMachine supplies disk 0 and stick 1 with its E: volume. Disks 2 to 8 are appended after
  // them in number order, which is the order the listing test expects back.
  json m = testing::basicMachine();
  auto& disks = m["disks"];
  disks.push_back(testing::stick(2, "Verbatim", "Store n Go", "VB-0002"));
  auto esp = testing::stick(3, "SanDisk", "Extreme", "SD-0003");
  // Disk 3 gets a GPT layout with an EFI partition, and the listing test expects it with System
  // set.
  esp["layout"] = {{"style", "gpt"}, {"partitions", {{{"type", "efi"}}, {{"type", "basic"}}}}};
  disks.push_back(esp);
  auto ro = testing::stick(4, "Lexar", "JumpDrive", "LX-0004");
  ro["read_only"] = true;
  disks.push_back(ro);
  disks.push_back(testing::stick(5, "Generic", "Mass Storage", ""));
  // Disk 6 loses its arrival time and disk 7 sits on a SATA bus; the listing test expects neither
  // in the result.
  auto noArrival = testing::stick(6, "Patriot", "Rage", "PT-0006");
  noArrival.erase("arrival");
  disks.push_back(noArrival);
  auto sata = testing::stick(7, "WDC", "Blue", "WD-0007");
  sata["bus"] = "sata";
  disks.push_back(sata);
  auto fullDescriptor = testing::stick(8, "Toshiba", "TransMemory", "TS-0008");
  fullDescriptor["descriptor_size"] = 4096;  // exactly fills the reply buffer
  disks.push_back(fullDescriptor);
  // Volume F: (NT number 8) lies on disk 2, and G: (NT number 9) lies on disk 3.
  m["volumes"].push_back(testing::volumeOn(2, "F:\\", 8));
  m["volumes"].push_back(testing::volumeOn(3, "G:\\", 9));
  // The page file on F: ties disk 2 to paging storage, so disk 2 is expected with System set even
  // though its layout is the plain MBR of a stick.
  m["page_files"].push_back("\\??\\F:\\pagefile.sys");
  return m;
}

// Expected order follows disk number. Disks 0 (NVMe), 6 (no arrival time) and 7 (SATA) are absent.
// Read-only disk 4, system disks 2 and 3, serial-less disk 5 and disk 8, whose descriptor fills
// the reply buffer, are all listed.
TEST(Discover, ListsEveryUsbDiskWithItsIdentity) {
  Machine machine(busyMachine());
  auto list = discover(machine.api(), base::Context::Background());
  ASSERT_TRUE(list) << list.error().message();
  std::vector<safety::Device> want = {
      record(1, "Flash Drive", "Kingmax", "KM-0001", false, false),
      record(2, "Store n Go", "Verbatim", "VB-0002", false, true),
      record(3, "Extreme", "SanDisk", "SD-0003", false, true),
      record(4, "JumpDrive", "Lexar", "LX-0004", true, false),
      record(5, "Mass Storage", "Generic", "", false, false),
      record(8, "TransMemory", "Toshiba", "TS-0008", false, false),
  };
  ASSERT_EQ(list->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ((*list)[i], want[i]) << i;
  // The literal is identityOf(1) written out: the fixed prefix, the disk number as 01 followed by
  // six zeros, guidOf(1), ffffffff, then a colon and arrivalOf(1) = 133500000000000001.
  EXPECT_EQ((*list)[0].Identity,
            "28000000280000000000000007000000010000005a1e00000000000000000000d15c0001ffffffff:133500000000000001");
  // A writable, non-system stick passes Validate, so the record discovered here is one the engine
  // would accept.
  EXPECT_FALSE(safety::Validate((*list)[0], 0));
  // Discovery must close every handle it opened, including those of disks it left out of the list.
  EXPECT_EQ(machine.api().OpenHandles(), 0u);
}

TEST(Discover, OnlyInternalDisksGiveAnEmptyList) {
  // Erasing disks[1] and volumes[2] removes stick 1 and its E: volume, leaving only the NVMe disk.
  // The result is an empty list, not an error.
  json m = testing::basicMachine();
  m["disks"].erase(1);
  m["volumes"].erase(2);
  Machine machine(m);
  auto list = discover(machine.api(), base::Context::Background());
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_TRUE(list->empty());
}

TEST(Discover, FailedFingerprintsAreJoinedOnlyWhenNothingIsListed) {
  json m = testing::basicMachine();
  m["disks"].push_back(testing::stick(2, "Verbatim", "Store n Go", "VB-0002"));
  m["disks"][2]["guid"] = std::string(32, '0');
  // Disk 1's device-number query fails with error 31, and disk 2 carries an unusable GUID. With no
  // disk listed, discover fails with both messages joined by a newline in disk order.
  m["fail"] = {{{"call", "DeviceIoControl"},
                {"path", "PhysicalDrive1"},
                {"control", win32::kIoctlStorageGetDeviceNumberEx},
                {"error", 31}}};
  m["volumes"].erase(2);
  Machine machine(m);
  auto list = discover(machine.api(), base::Context::Background());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(),
            "\\\\.\\PhysicalDrive1: cannot read disk identity: A device attached to the system is not functioning.\n"
            "\\\\.\\PhysicalDrive2: disk has no attachment GUID");

  // Once stick 3 is added and listed, the same two failures are dropped and only the good disk
  // comes back.
  machine.edit([](json& j) { j["disks"].push_back(testing::stick(3, "SanDisk", "Extreme", "SD-0003")); });
  list = discover(machine.api(), base::Context::Background());
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Serial, "SD-0003");
}

TEST(Discover, ReplugChangesTheIdentity) {
  Machine machine(testing::basicMachine());
  auto before = discover(machine.api(), base::Context::Background());
  ASSERT_TRUE(before && before->size() == 1);
  // Marking disk 1 absent hides it. Plugging it back with an arrival time 1000 higher changes only
  // the part of its identity after the colon, which Match reports as a reconnection.
  machine.editDisk(1, [](json& d) { d["present"] = false; });
  auto gone = discover(machine.api(), base::Context::Background());
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->empty());
  machine.editDisk(1, [](json& d) {
    d["present"] = true;
    d["arrival"] = testing::arrivalOf(1) + 1000;
  });
  auto after = discover(machine.api(), base::Context::Background());
  ASSERT_TRUE(after && after->size() == 1);
  EXPECT_NE((*after)[0].Identity, (*before)[0].Identity);
  EXPECT_EQ(safety::Match((*before)[0], (*after)[0], 0).message(),
            "the USB drive changed or was reconnected; select it again");
}

TEST(Discover, CancelledContextFailsBeforeTheFirstDisk) {
  Machine machine(testing::basicMachine());
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // The context is cancelled before the call, so discover ends with ErrCanceled rather than a
  // list.
  cancel();
  auto list = discover(machine.api(), ctx);
  ASSERT_FALSE(list);
  EXPECT_TRUE(base::Is(list.error(), base::ErrCanceled));

  // The same cancelled context is reused; only the injected volume-search failure differs.
  machine.edit([](json& j) { j["fail"] = {{{"call", "FindFirstVolumeW"}, {"error", 5}}}; });
  list = discover(machine.api(), ctx);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "Access is denied.");  // the volume query still ran first
}

// Every failure of the volume listing, the protected storage and the interface
// enumeration ends the whole discovery; none may pass for "no more" or drop the USB disks.
// Codes the machine has no text for make the message name the failing call.
TEST(Discover, WholeDiscoveryFailures) {
  // Each case either injects one failure or, through edit, changes the machine; a null fail
  // injects nothing. The texts show that codes with system text (5, 31) use that text, while 1117
  // or 0 name the failing call.
  struct Case {
    const char* name;
    json fail;
    std::string text;
    std::function<void(json&)> edit = nullptr;  // changes to the machine instead of a failure
  } cases[] = {
      {"volume search", {{"call", "FindFirstVolumeW"}, {"error", 5}}, "Access is denied."},
      {"next volume, not the end",
       {{"call", "FindNextVolumeW"}, {"error", 1117}},
       "FindNextVolumeW failed with error 1117"},
      {"extents",
       {{"call", "DeviceIoControl"}, {"control", win32::kIoctlVolumeGetVolumeDiskExtents}, {"error", 1}},
       "could not map all Windows volumes to physical disks"},
      {"volume without extents", nullptr, "ambiguous volume extents",
       [](json& m) { m["volumes"][2]["extents"] = json::array(); }},
      {"NT device name", {{"call", "QueryDosDeviceW"}, {"error", 1117}}, "QueryDosDeviceW failed with error 1117"},
      {"mount points",
       {{"call", "GetVolumePathNamesForVolumeNameW"}, {"error", 1117}},
       "GetVolumePathNamesForVolumeNameW failed with error 1117"},
      {"folders", {{"call", "GetSystemDirectoryW"}, {"error", 0}}, "GetSystemDirectoryW failed without an error code"},
      {"paging",
       {{"call", "NtQuerySystemInformation"}, {"error", 0xC0000022}},
       "cannot identify Windows paging storage: NtQuerySystemInformation failed with status 0xC0000022"},
      {"interface set", {{"call", "SetupDiGetClassDevsExW"}, {"error", 5}}, "Access is denied."},
      {"interface enumeration, not the end",
       {{"call", "SetupDiEnumDeviceInterfaces"}, {"error", 1117}},
       "SetupDiEnumDeviceInterfaces failed with error 1117"},
      {"interface detail",
       {{"call", "SetupDiGetDeviceInterfaceDetailW"}, {"error", 31}},
       "A device attached to the system is not functioning."},
  };
  // A fresh machine per case keeps injected failures from carrying over. Every case must fail the
  // whole discovery and still close all handles.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json m = testing::basicMachine();
    // "fail" holds a list of rules, so the single rule is wrapped in a one-element list.
    if (!c.fail.is_null()) m["fail"] = {c.fail};
    if (c.edit) c.edit(m);
    Machine machine(m);
    auto list = discover(machine.api(), base::Context::Background());
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message(), c.text);
    EXPECT_EQ(machine.api().OpenHandles(), 0u);
  }
}

TEST(Discover, OneDiskBehindTwoInterfacesFailsTheDiscovery) {
  json m = testing::basicMachine();
  // Two PnP interfaces for stick 1 fail discovery as a whole rather than dropping the stick.
  m["disks"][1]["interfaces"] = 2;
  Machine machine(m);
  auto list = discover(machine.api(), base::Context::Background());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "multiple PnP interfaces identify the same disk");
  EXPECT_EQ(machine.api().OpenHandles(), 0u);
}

// Stale interfaces (a disk reached through many, none with an arrival time) count toward
// the 1024 indices the enumeration visits; the basic machine adds one interface per disk.
TEST(Discover, AtMost1024DiskInterfacesAreVisited) {
  json m = testing::basicMachine();
  // The basic machine's two interfaces plus disk 9's 1021 make 1023, which succeeds. Disk 9 is
  // SATA without an arrival time, so only stick 1 is listed.
  m["disks"].push_back({{"number", 9}, {"bus", "sata"}, {"guid", testing::guidOf(9)}, {"interfaces", 1021}});
  Machine machine(m);
  auto list = discover(machine.api(), base::Context::Background());
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].Serial, "KM-0001");

  // 1022 raises the count to 1024, which ends discovery with "too many disk interfaces"; the
  // handles must still all be closed.
  machine.editDisk(9, [](json& d) { d["interfaces"] = 1022; });
  list = discover(machine.api(), base::Context::Background());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "too many disk interfaces");
  EXPECT_EQ(machine.api().OpenHandles(), 0u);
}

TEST(Discover, SkippedDisks) {
  // Each fault concerns stick 1 alone, so discovery succeeds with the stick left out. The
  // 4097-byte descriptor is one byte past the 4096 that busyMachine's disk 8 shows is still
  // accepted.
  struct Case {
    const char* name;
    json fail;
    json disk = json::object();  // changes to the stick
  } cases[] = {
      {"cannot open", {{"call", "CreateFileW"}, {"path", "PhysicalDrive1"}, {"error", 5}}},
      {"no description",
       {{"call", "DeviceIoControl"}, {"path", "PhysicalDrive1"}, {"control", win32::kIoctlStorageQueryProperty}}},
      {"no layout",
       {{"call", "DeviceIoControl"}, {"path", "PhysicalDrive1"}, {"control", win32::kIoctlDiskGetDriveLayoutEx}}},
      {"no attributes",
       {{"call", "DeviceIoControl"}, {"path", "PhysicalDrive1"}, {"control", win32::kIoctlDiskGetDiskAttributes}}},
      {"interface cannot be numbered",
       {{"call", "DeviceIoControl"}, {"path", "sim#disk#1#"}, {"control", win32::kIoctlStorageGetDeviceNumber}}},
      {"no arrival property", {{"call", "SetupDiGetDevicePropertyW"}, {"error", 1168}}},
      {"storage descriptor is too large", nullptr, {{"descriptor_size", 4097}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json m = testing::basicMachine();
    if (!c.fail.is_null()) m["fail"] = {c.fail};
    // Applied as a JSON merge patch; the default empty object leaves the stick unchanged.
    m["disks"][1].merge_patch(c.disk);
    Machine machine(m);
    auto list = discover(machine.api(), base::Context::Background());
    ASSERT_TRUE(list) << list.error().message();
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(machine.api().OpenHandles(), 0u);
  }
}

TEST(Discover, UnavailableMachineReportsItAndNativeDiscoverUsesTheFacade) {
  auto api = win32::NewUnavailable();
  // Over the unavailable facade, the native back end's Discover passes on the facade's
  // not-supported error instead of returning an empty list.
  auto backend = NewNative(*api);
  auto list = backend->Discover(base::Context::Background());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "This function is not supported on this system.");
}

}  // namespace
}  // namespace device
