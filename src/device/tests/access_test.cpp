// Exclusive access on simulated Windows machines: locks, raw open, handle re-checks,
// release, and the access probes.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "device/access.h"
#include "device/discovery.h"
#include "device/raw_disk_file.h"
#include "device/native.h"
#include "device/tests/machine.h"

namespace device {
namespace {

using testing::json;
using testing::Machine;

// A background context, which is never cancelled, is shared by every call here.
const base::Context kBg = base::Context::Background();

// A stick with two volumes (E:\ and a folder mount) beside the system disk.
json twoVolumeMachine() {
  // The added volume lies on the stick, with its extent starting 2,148,532,224 bytes (2 GiB + 1
  // MiB) into the disk and a folder as its mount point.
  json m = testing::basicMachine();
  auto second = testing::volumeOn(1, "C:\\mnt\\usb\\", 17);
  second["extents"][0]["offset"] = 2148532224;
  m["volumes"].push_back(second);
  return m;
}

safety::Device stick1(Machine& machine) {
  auto list = discover(machine.api(), kBg);
  // Each machine here has exactly one discoverable disk; on failure the check is recorded and the
  // test goes on with an empty record.
  EXPECT_TRUE(list && list->size() == 1);
  return list && !list->empty() ? list->front() : safety::Device{};
}

// Gives tests memory on a 4096-byte boundary, so writes from it skip RawDiskFile's bounce path.
struct AlignedBuffer {
  explicit AlignedBuffer(std::size_t n, std::uint8_t fill)
      : size(n), data(new (std::align_val_t{4096}) std::uint8_t[n]) {
    std::memset(data.get(), fill, n);
  }
  struct Free {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{4096}); }
  };
  std::size_t size;
  std::unique_ptr<std::uint8_t[], Free> data;
  std::span<std::uint8_t> span() { return {data.get(), size}; }
};

TEST(Prepare, LocksAndDismountsEveryVolumeThenCloseLetsGo) {
  Machine machine(twoVolumeMachine());
  auto backend = NewNative(machine.api());
  auto d = stick1(machine);
  ASSERT_FALSE(backend->Prepare(kBg, d));
  // Prepare holds one locked handle for each of the stick's two volumes.
  EXPECT_EQ(backend->locks(), 2u);
  EXPECT_EQ(machine.api().LockedVolumes().size(), 2u);
  EXPECT_FALSE(backend->Close());
  EXPECT_EQ(backend->locks(), 0u);
  EXPECT_TRUE(machine.api().LockedVolumes().empty());
  EXPECT_EQ(machine.api().OpenHandles(), 0u);
  // Close and Release are repeated to show they return no error once nothing is held.
  EXPECT_FALSE(backend->Close());
  EXPECT_FALSE(backend->Release(kBg, d));
}

TEST(Prepare, Failures) {
  struct Case {
    const char* name;
    std::function<void(json&)> edit;
    std::string text;
    // locks is the number of volume handles Prepare holds when it stops.
    std::size_t locks;
  } cases[] = {
      {"second volume in use", [](json& m) { m["volumes"][3]["in_use"] = true; },
       "close files on the USB drive and try again: Access is denied.", 2},
      {"dismount fails",
       [](json& m) {
         // The first volume is locked but its dismount fails, so Prepare stops holding exactly one
         // handle.
         m["fail"] = {{{"call", "DeviceIoControl"}, {"control", win32::kFsctlDismountVolume}, {"error", 31}}};
       },
       "A device attached to the system is not functioning.", 1},
      {"disk number fails",
       [](json& m) {
         // Failing the disk-number query with error 0 stops Prepare before it opens any volume.
         m["fail"] = {{{"call", "DeviceIoControl"},
                       {"path", "PhysicalDrive"},
                       {"control", win32::kIoctlStorageGetDeviceNumber},
                       {"error", 0}}};
       },
       "DeviceIoControl failed without an error code", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json m = twoVolumeMachine();
    c.edit(m);
    Machine machine(m);
    auto d = stick1(machine);
    auto backend = NewNative(machine.api());
    auto err = backend->Prepare(kBg, d);
    // An empty expected text means Prepare must succeed.
    if (c.text.empty()) {
      EXPECT_FALSE(err) << err.message();
    } else {
      EXPECT_EQ(err.message(), c.text);
    }
    EXPECT_EQ(backend->locks(), c.locks);
    // Whatever Prepare left behind, Close must unlock every volume and leave no open handle.
    EXPECT_FALSE(backend->Close());
    EXPECT_TRUE(machine.api().LockedVolumes().empty());
    EXPECT_EQ(machine.api().OpenHandles(), 0u);
  }
}

TEST(Prepare, DriveWithoutVolumesTakesNothing) {
  json m = testing::basicMachine();
  // Removing the stick's only volume leaves Prepare nothing to lock.
  m["volumes"].erase(2);
  Machine machine(m);
  auto backend = NewNative(machine.api());
  ASSERT_FALSE(backend->Prepare(kBg, stick1(machine)));
  EXPECT_EQ(backend->locks(), 0u);
}

TEST(OpenAndWrite, RawWritesReachTheStickOnlyWhileItsVolumesAreLocked) {
  Machine machine(testing::basicMachine());
  auto backend = NewNative(machine.api());
  auto d = stick1(machine);
  AlignedBuffer chunk(1 << 20, 0xA5);

  // Without Prepare the mounted volume refuses raw writes over it.
  auto unlocked = backend->Open(kBg, d);
  ASSERT_TRUE(unlocked) << unlocked.error().message();
  auto first = (*unlocked)->Write(chunk.span());  // the first MiB lies before the volume
  ASSERT_TRUE(first) << first.error().message();
  // The second MiB overlaps the mounted volume, so the unlocked drive refuses it.
  auto refused = (*unlocked)->Write(chunk.span());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Access is denied.");
  ASSERT_FALSE((*unlocked)->Close());

  ASSERT_FALSE(backend->Prepare(kBg, d));
  auto file = backend->Open(kBg, d);
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_FALSE(backend->CheckHandle(**file, d));
  // Three MiB are written from offset 0 of a freshly opened handle.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE((*file)->Write(chunk.span()));
  // A second raw writer is refused while the drive is open.
  auto second = handle(machine.api(), d.Path, win32::kGenericRead | win32::kGenericWrite);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(),
            "The process cannot access the file because it is being used by another process.");
  // Unbuffered transfers must stay sector-aligned.
  auto odd = (*file)->Write(chunk.span().first(1000));
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message(), "The parameter is incorrect.");
  EXPECT_FALSE(backend->Flush(**file));
  // The file is rewound so the three MiB just written can be read back.
  ASSERT_FALSE((*file)->SeekStart());
  AlignedBuffer back(3 << 20, 0);
  auto n = (*file)->Read(back.span());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, back.size);
  // The bytes read must match the image file, and its last byte must carry the written fill.
  EXPECT_EQ(std::memcmp(back.data.get(), machine.contents("stick1.img", 3 << 20).data(), back.size), 0);
  EXPECT_EQ(back.data[(3 << 20) - 1], 0xA5);
  ASSERT_FALSE((*file)->Close());
  // Closing a second time reports the file as already closed.
  EXPECT_EQ((*file)->Close().message(), "file already closed");
  EXPECT_FALSE(backend->Release(kBg, d));
  EXPECT_FALSE(backend->Close());
  EXPECT_EQ(machine.api().OpenHandles(), 0u);
  EXPECT_TRUE(machine.api().LockedVolumes().empty());
}

TEST(OpenAndWrite, UnalignedMemoryIsBouncedThroughAnAlignedBuffer) {
  json m = testing::basicMachine();
  m["volumes"].erase(2);
  Machine machine(m);
  auto backend = NewNative(machine.api());
  auto d = stick1(machine);
  auto file = backend->Open(kBg, d);
  ASSERT_TRUE(file);
  // data() + 1 is an odd address, so it cannot be 4096-aligned and Write must bounce the data. The
  // 8192 bytes are two whole 4096-byte blocks.
  std::vector<std::uint8_t> data(8192 + 1, 0x3C);
  auto n = (*file)->Write(std::span<const std::uint8_t>(data).subspan(1));
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(machine.contents("stick1.img", 8192), std::vector<std::uint8_t>(8192, 0x3C));
}

TEST(Open, RefusesAChangedDrive) {
  struct Case {
    const char* name;
    std::function<void(json&)> edit;
    std::string text;
  } cases[] = {
      {"became write protected", [](json& d) { d["read_only"] = true; },
       "USB safety check: this drive is write protected"},
      {"plugged in again", [](json& d) { d["arrival"] = testing::arrivalOf(1) + 5; },
       "USB safety check: the USB drive changed or was reconnected; select it again"},
      {"unplugged", [](json& d) { d["present"] = false; }, "the selected USB drive is no longer connected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine(testing::basicMachine());
    auto d = stick1(machine);
    // The disk changes after its record was taken, so Open's rediscovery must refuse the drive
    // without leaving a handle open.
    machine.editDisk(1, c.edit);
    auto backend = NewNative(machine.api());
    auto file = backend->Open(kBg, d);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message(), c.text);
    EXPECT_EQ(machine.api().OpenHandles(), 0u);
  }
}

TEST(CheckHandle, ComparesTheOpenDiskWithTheRecord) {
  Machine machine(testing::basicMachine());
  auto backend = NewNative(machine.api());
  auto d = stick1(machine);
  auto file = backend->Open(kBg, d);
  ASSERT_TRUE(file);
  const std::string changed = "opened physical disk changed";
  const std::string other = "opened disk is not the selected USB drive";
  // The record's Identity holds an 80-character fingerprint part and a ':' at index 80. Keeping 81
  // characters and appending new text changes only the arrival part, which CheckHandle ignores,
  // while cutting it to 80 drops the ':' and fails the prefix test.
  struct Case {
    const char* name;
    std::function<void(safety::Device&)> edit;
    std::string text;
  } cases[] = {
      {"same drive", [](safety::Device&) {}, ""},
      {"other arrival part", [](safety::Device& r) { r.Identity = r.Identity.substr(0, 81) + "42"; }, ""},
      {"one byte more", [](safety::Device& r) { r.Capacity += 1; }, changed},
      {"other identity", [](safety::Device& r) { r.Identity[3] = r.Identity[3] == 'f' ? 'e' : 'f'; }, changed},
      {"identity without arrival separator", [](safety::Device& r) { r.Identity = r.Identity.substr(0, 80); }, changed},
      {"other serial", [](safety::Device& r) { r.Serial = "KM-0002"; }, other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = d;
    c.edit(r);
    // An empty message stands for no error.
    EXPECT_EQ(backend->CheckHandle(**file, r).message(), c.text);
  }
  // A swapped stick on the same disk number: the handle no longer reaches a disk.
  machine.editDisk(1, [](json& s) {
    s["guid"] = testing::guidOf(9);
    s["serial"] = "OTHER";
    s["arrival"] = testing::arrivalOf(9);
  });
  EXPECT_EQ(backend->CheckHandle(**file, d).message(), changed);
  AlignedBuffer chunk(4096, 1);
  // The write must fail and leave the first 4096 bytes of the image zero.
  EXPECT_FALSE((*file)->Write(chunk.span()));
  EXPECT_EQ(machine.contents("stick1.img", 4096), std::vector<std::uint8_t>(4096, 0));
}

TEST(AccessProbes, PrivilegedProbeRediscovers) {
  Machine machine(testing::basicMachine());
  auto d = stick1(machine);
  auto backend = NewNative(machine.api());
  EXPECT_FALSE(checkPrivilegedAccess(kBg, *backend, d));
  EXPECT_FALSE(checkUserAccess(kBg, *backend, safety::Device{}));

  // The privileged probe rediscovers the drive, so marking the disk absent makes the same call
  // fail.
  machine.editDisk(1, [](json& s) { s["present"] = false; });
  EXPECT_EQ(checkPrivilegedAccess(kBg, *backend, d).message(), "the selected USB drive is no longer connected");

  EXPECT_FALSE(CheckUserAccess(kBg, d));
}

// A back end whose discovery lists the same path twice.
class Doubled final : public Backend {
 public:
  explicit Doubled(safety::Device d) : d_(std::move(d)) {}
  base::Error CheckHandle(File&, const safety::Device&) override { return {}; }
  base::Error Close() override { return {}; }
  base::Result<std::vector<safety::Device>> Discover(const base::Context&) override {
    return std::vector<safety::Device>{d_, d_};
  }
  base::Error Flush(File&) override { return {}; }
  base::Result<std::unique_ptr<File>> Open(const base::Context&, const safety::Device&) override {
    return base::Fail(base::Error::New("unused"));
  }
  base::Error Prepare(const base::Context&, const safety::Device&) override { return {}; }
  base::Error Release(const base::Context&, const safety::Device&) override { return {}; }

 private:
  safety::Device d_;
};

TEST(AccessProbes, AmbiguousPath) {
  Machine machine(testing::basicMachine());
  auto d = stick1(machine);
  Doubled backend(d);
  // Two matches for one path are refused as ambiguous.
  EXPECT_EQ(checkPrivilegedAccess(kBg, backend, d).message(), "ambiguous physical device");
}

// A back end that can ask for user access; its discoveries answer from a script.
class Requesting final : public Backend, public userAccessRequester {
 public:
  // Each entry is one scripted discovery answer.
  std::vector<std::vector<safety::Device>> answers;
  int discoveries = 0;
  int requests = 0;
  base::Error CheckHandle(File&, const safety::Device&) override { return {}; }
  base::Error Close() override { return {}; }
  base::Result<std::vector<safety::Device>> Discover(const base::Context&) override {
    // Each Discover returns the next scripted answer and repeats the last one once the script runs
    // out; discoveries counts the calls.
    return answers[std::min<std::size_t>(discoveries++, answers.size() - 1)];
  }
  base::Error Flush(File&) override { return {}; }
  base::Result<std::unique_ptr<File>> Open(const base::Context&, const safety::Device&) override {
    return base::Fail(base::Error::New("unused"));
  }
  base::Error Prepare(const base::Context&, const safety::Device&) override { return {}; }
  base::Error Release(const base::Context&, const safety::Device&) override { return {}; }
  base::Error RequestUserAccess(const base::Context&, const safety::Device&) override {
    ++requests;
    return {};
  }
};

TEST(AccessProbes, UserAccessRequestMustFindTheDriveAgain) {
  Machine machine(testing::basicMachine());
  auto d = stick1(machine);
  auto replugged = d;
  // Only the arrival part after the ':' at index 80 changes, which models the same stick plugged
  // in again.
  replugged.Identity = replugged.Identity.substr(0, 81) + "7";
  struct Case {
    const char* name;
    std::vector<safety::Device> after;
    std::string text;
  } cases[] = {
      {"same drive", {d}, ""},
      {"plugged in again",
       {replugged},
       "the USB drive changed while access was granted; select the USB again: "
       "USB safety check: the USB drive changed or was reconnected; select it again"},
      {"gone",
       {},
       "the USB drive changed while access was granted; select the USB again: "
       "the selected USB drive is no longer connected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Requesting backend;
    // The first discovery finds the drive and the second decides the outcome after one access
    // request.
    backend.answers = {{d}, c.after};
    EXPECT_EQ(checkUserAccess(kBg, backend, d).message(), c.text);
    EXPECT_EQ(backend.requests, 1);
    EXPECT_EQ(backend.discoveries, 2);
  }
}

}  // namespace
}  // namespace device
