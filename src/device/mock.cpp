/*
 * Implements the practice back end, in which one fixed drive record describes the simulated stick
 * and a temporary file that the Mock names by path holds its contents. NewMock creates and closes
 * that empty file and then builds the Mock. Prepare, Open and CheckHandle compare the device they
 * are given with the fixed record through safety::Match. Open reopens the same file for reading
 * and writing, and Dispose deletes it. CheckHandle also sleeps for the configured pause so a
 * practice run shows its progress.
 */
#include "device/mock.h"

#include <thread>

namespace device {

Mock::Mock(std::string disk, std::chrono::milliseconds check_pause)
    : disk_(std::move(disk)), device_(Record()), check_pause_(check_pause) {}

safety::Device Mock::Record() {
  return safety::Device{
      .Path = "mock://usb",
      .Name = "Practice USB",
      .Manufacturer = "Simulated drive",
      .Serial = "DEMO-001",
      .Identity = "mock-attachment-1",
      .Capacity = std::int64_t{1} << 33,
      .USB = true,
      .Physical = true,
      .ReadOnly = false,
      .System = false,
      .Known = true,
  };
}

base::Result<std::shared_ptr<Mock>> NewMock(std::chrono::milliseconds check_pause) {
  auto temp = base::CreateTemp(kSimulatedDrivePrefix);
  // If the temporary file cannot be created, no Mock is made and the creation error is returned.
  if (!temp) return base::Fail(temp.error());
  (void)temp->file->Close();  // the file stays empty until the engine writes to it
  return std::make_shared<Mock>(std::move(temp->path), check_pause);
}

base::Result<std::vector<safety::Device>> Mock::Discover(const base::Context& ctx) {
  // The lock covers both the cancellation check and the copy of the record.
  std::lock_guard lock(mu_);
  // The list would go with the error, but a Result carries one or the other.
  if (base::Error err = ctx.Err()) return base::Fail(err);
  // Each call returns a fresh one-element list that holds a copy of the fixed record.
  return std::vector<safety::Device>{device_};
}

base::Error Mock::Prepare(const base::Context&, const safety::Device& device) {
  return safety::Match(device_, device, 0);
}

base::Result<std::unique_ptr<File>> Mock::Open(const base::Context&, const safety::Device& device) {
  // The record is matched before the file is opened, so a device that does not match never gets a
  // handle.
  if (base::Error err = safety::Match(device_, device, 0)) return base::Fail(err);
  return base::OpenFile(disk_, {.read = true, .write = true});
}

base::Error Mock::CheckHandle(File& file, const safety::Device& device) {
  auto open = file.Stat();
  if (!open) return open.error();
  auto disk = base::StatPath(disk_);
  if (!disk) return disk.error();
  // Same file identity, not the same name: a copy elsewhere must never pass.
  if (!open->regular || !(*open == *disk)) return base::Error::New("mock rejected a non-test file");
  // The pause comes only after the open file has proved to be the backing file, and before the
  // record is compared.
  std::this_thread::sleep_for(check_pause_);
  return safety::Match(device_, device, 0);
}

base::Error Mock::Flush(File& file) { return file.Sync(); }

base::Error Mock::Release(const base::Context&, const safety::Device&) { return {}; }

base::Error Mock::Close() { return {}; }

base::Error Mock::Dispose() { return base::RemoveFile(disk_); }

}  // namespace device
