// The write-and-verify engine on the Windows back end over a simulated machine: a real
// raw write into a stick's backing file, and the faults a user can run into.
#include <chrono>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "device/discovery.h"
#include "device/native.h"
#include "device/tests/machine.h"
#include "imaging/engine.h"
#include "imaging/tests/signed_image.h"

namespace device {
namespace {

using testing::json;
using testing::Machine;

constexpr const char* kHost = "images.windows-test.invalid";
// Two full drive chunks plus 4096 bytes, so the write ends with a short final chunk.
constexpr std::int64_t kImageSize = 2 * imaging::kDriveChunkSize + 4096;

// The Windows back end with a hook before or after each operation.
class Hooked final : public Backend {
 public:
  // Forwards every Backend call to the native back end over the simulated api.
  explicit Hooked(win32::Api& api) : inner_(NewNative(api)) {}
  // Hooks keyed by method name, for example "Prepare"; a method with no entry runs unhooked.
  std::map<std::string, std::function<void()>> before, after;

  // Runs the before hook, the wrapped call, then the after hook, and returns the call's result
  // unchanged. The after hook runs whether the call succeeded or failed.
  template <typename F>
  auto call(const std::string& name, F f) {
    if (auto it = before.find(name); it != before.end()) it->second();
    auto result = f();
    if (auto it = after.find(name); it != after.end()) it->second();
    return result;
  }

  base::Error CheckHandle(File& f, const safety::Device& d) override {
    return call("CheckHandle", [&] { return inner_->CheckHandle(f, d); });
  }
  base::Error Close() override {
    return call("Close", [&] { return inner_->Close(); });
  }
  base::Result<std::vector<safety::Device>> Discover(const base::Context& ctx) override {
    return call("Discover", [&] { return inner_->Discover(ctx); });
  }
  base::Error Flush(File& f) override {
    return call("Flush", [&] { return inner_->Flush(f); });
  }
  base::Result<std::unique_ptr<File>> Open(const base::Context& ctx, const safety::Device& d) override {
    return call("Open", [&] { return inner_->Open(ctx, d); });
  }
  base::Error Prepare(const base::Context& ctx, const safety::Device& d) override {
    return call("Prepare", [&] { return inner_->Prepare(ctx, d); });
  }
  base::Error Release(const base::Context& ctx, const safety::Device& d) override {
    return call("Release", [&] { return inner_->Release(ctx, d); });
  }

 private:
  std::unique_ptr<Native> inner_;
};

class WindowsRun : public ::testing::Test {
 public:
  void SetUp() override { start(testing::basicMachine()); }

  // Rebuilds everything for one machine description: a new machine, a Hooked back end with empty
  // hooks, a freshly signed image in the machine's folder, and a confirmed request for the first
  // discovered disk, which on the basic machine is stick 1. Calling it again destroys the previous
  // machine and its folder.
  void start(const json& description) {
    machine = std::make_unique<Machine>(description);
    backend = std::make_shared<Hooked>(machine->api());
    std::string path = machine->path("korvale.iso").string();
    // A new key pair on each start keeps the image's signature and the engine's key matched.
    auto keys = base::Ed25519Generate().value();
    auto signed_image = imaging::testing::WriteSignedImage(path, kImageSize, kHost, keys.private_key);
    image = std::move(signed_image.bytes);
    engine.Backend = backend;
    engine.Key = keys.public_key;
    engine.Host = kHost;
    auto list = discover(machine->api(), base::Context::Background());
    ASSERT_TRUE(list && !list->empty());
    request.Device = list->front();
    request.Confirmed = true;
    request.Image = path;
    request.Release = std::move(signed_image.release);
  }

  // Records every stage name in order and passes the stage and bytes done to onProgress when it is
  // set; the total is ignored.
  base::Error run() {
    return engine.Run(base::Context::Background(), request,
                      [this](std::string_view stage, std::int64_t done, std::int64_t) {
                        stages.emplace_back(stage);
                        if (onProgress) onProgress(stage, done);
                      });
  }

  void expectNothingHeld() {
    EXPECT_EQ(machine->api().OpenHandles(), 0u);
    EXPECT_TRUE(machine->api().LockedVolumes().empty());
  }

  std::unique_ptr<Machine> machine;
  std::shared_ptr<Hooked> backend;
  imaging::Engine engine;
  imaging::Request request;
  std::vector<std::uint8_t> image;
  std::vector<std::string> stages;
  std::function<void(std::string_view, std::int64_t)> onProgress;
};

TEST_F(WindowsRun, WritesTheStickAndUnlocksItsVolumes) {
  bool lockedWhileWriting = false;
  // Stick 1 carries exactly one volume (E:), so one locked volume during writing shows it stayed
  // locked for the raw write.
  onProgress = [&](std::string_view stage, std::int64_t) {
    if (stage == imaging::StageWriting) lockedWhileWriting = machine->api().LockedVolumes().size() == 1;
  };
  auto err = run();
  ASSERT_FALSE(err) << err.message();
  EXPECT_TRUE(lockedWhileWriting);
  EXPECT_EQ(stages.back(), imaging::StageReady);
  // Reads back as many bytes as the image; any byte the write missed stays zero and differs.
  EXPECT_EQ(machine->contents("stick1.img", image.size()), image);
  expectNothingHeld();
}

// Each fault gives its text, writes nothing after it and leaves nothing held.
TEST_F(WindowsRun, Faults) {
  // Turns disk 1 into another drive at the same number, with disk 9's GUID and arrival, a new
  // serial and the backing file stick9.img, which must never be created.
  auto swap = [](Machine& m) {
    m.editDisk(1, [](json& d) {
      d["guid"] = testing::guidOf(9);
      d["serial"] = "SWAPPED";
      d["arrival"] = testing::arrivalOf(9);
      d["contents"] = "stick9.img";
    });
  };
  struct Case {
    const char* name;
    std::function<void(json&)> machine;    // before the run
    std::function<void(WindowsRun&)> arm;  // hooks
    std::string text;
    // A value of -1 skips the comparison, for the case that alters the stick file itself.
    std::int64_t written;  // bytes of the image on the stick
  } cases[] = {
      {"volume in use",
       [](json& m) { m["volumes"][2]["in_use"] = true; },
       {},
       "could not prepare the USB: close files on the USB drive and try again: Access is denied.",
       0},
      {"plugged in again after preparing",
       {},
       [](WindowsRun& t) {
         // Bumps stick 1's arrival by 7 right after Prepare, so the next identity check sees a
         // reconnected drive.
         t.backend->after["Prepare"] = [&t] {
           t.machine->editDisk(1, [](json& d) { d["arrival"] = testing::arrivalOf(1) + 7; });
         };
       },
       "After unmounting the USB: USB safety check: the USB drive changed or was reconnected; select it again",
       0},
      {"swapped while writing",
       {},
       [swap](WindowsRun& t) {
         t.onProgress = [&t, swap](std::string_view stage, std::int64_t done) {
           // Swaps the disk once the first chunk is reported written, so exactly that chunk
           // reaches stick1.img.
           if (stage == imaging::StageWriting && done == imaging::kDriveChunkSize) swap(*t.machine);
         };
       },
       "opened physical disk changed",
       imaging::kDriveChunkSize},
      {"write protected before opening",
       {},
       [](WindowsRun& t) {
         t.backend->before["Open"] = [&t] { t.machine->editDisk(1, [](json& d) { d["read_only"] = true; }); };
       },
       "could not open the USB with permission to write: USB safety check: this drive is write protected",
       0},
      {"volume across two disks",
       [](json& m) {
         m["disks"].push_back(testing::stick(2, "Verbatim", "Store n Go", "VB-0002"));
         // Adds a second extent on disk 2 to volume E:, so stick 1's volume now spans two disks.
         m["volumes"][2]["extents"].push_back({{"disk", 2}, {"offset", 1048576}, {"length", 1048576}});
       },
       {},
       "Before preparing the USB: USB safety check: this drive contains storage used by the operating system",
       0},
      {"corrupted read-back",
       {},
       [](WindowsRun& t) {
         t.onProgress = [&t](std::string_view stage, std::int64_t done) {
           // Flips byte 5000 when verification starts (done 0), after the write has finished, so
           // the read-back differs from the image.
           if (stage != imaging::StageVerifying || done != 0) return;
           std::fstream f(t.machine->path("stick1.img"), std::ios::binary | std::ios::in | std::ios::out);
           f.seekp(5000);
           f.put(static_cast<char>(t.image[5000] ^ 0xFF));
         };
       },
       "the USB did not pass verification; recreate it before installing Korvale",
       -1},
      {"request names the system disk",
       {},
       [](WindowsRun& t) { t.request.Device.Path = "\\\\.\\PhysicalDrive0"; },
       "Before preparing the USB: the selected USB drive is no longer connected",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json m = testing::basicMachine();
    if (c.machine) {
      // The request is taken before the change, as the user chose the drive.
      start(m);
      // The edit goes to the local copy, and the whole machine file is then replaced with it.
      c.machine(m);
      machine->edit([&](json& j) { j = m; });
    } else {
      start(m);
    }
    // Hooks go on the back end built by start, so they last for this case only.
    if (c.arm) c.arm(*this);
    auto err = run();
    EXPECT_EQ(err.message(), c.text);
    auto onStick = machine->contents("stick1.img", image.size());
    if (c.written >= 0) {
      // Expected stick contents: the first `written` bytes of the image, then zeros.
      std::vector<std::uint8_t> want(image.size(), 0);
      std::copy_n(image.begin(), c.written, want.begin());
      EXPECT_EQ(onStick, want);
    }
    // The swapped drive's file never appears, so no byte went to the replaced disk.
    EXPECT_FALSE(std::filesystem::exists(machine->path("stick9.img")));
    expectNothingHeld();
    // onProgress belongs to the fixture and survives start, so it is cleared before the next case.
    onProgress = nullptr;
  }
}

}  // namespace
}  // namespace device
