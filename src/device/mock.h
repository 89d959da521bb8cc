// The simulated back end of practice mode: one fixed practice drive whose contents live
// in a temporary file, so the whole flow runs without touching a physical disk.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/backend.h"

namespace device {

class Mock final : public Backend {
 public:
  // Paces the practice run's progress; benchmarks drop it to measure plain file speed.
  static constexpr std::chrono::milliseconds kCheckPause{120};

  Mock(std::string disk, std::chrono::milliseconds check_pause);

  base::Error CheckHandle(File& file, const safety::Device& device) override;
  base::Error Close() override;
  base::Result<std::vector<safety::Device>> Discover(const base::Context& ctx) override;
  base::Error Flush(File& file) override;
  base::Result<std::unique_ptr<File>> Open(const base::Context& ctx, const safety::Device& device) override;
  base::Error Prepare(const base::Context& ctx, const safety::Device& device) override;
  base::Error Release(const base::Context& ctx, const safety::Device& device) override;

  // Removes the file that plays the drive.
  base::Error Dispose();

  const std::string& Disk() const { return disk_; }
  static safety::Device Record();

 private:
  std::mutex mu_;
  const std::string disk_;
  const safety::Device device_;
  const std::chrono::milliseconds check_pause_;
};

// The start of the simulated drive's file name in the system temporary folder.
inline constexpr const char* kSimulatedDrivePrefix = "tarlume-simulated-usb-";

// A new simulated drive backed by an empty owner-only "tarlume-simulated-usb-*" file in
// the system temporary folder.
base::Result<std::shared_ptr<Mock>> NewMock(std::chrono::milliseconds check_pause = Mock::kCheckPause);

}  // namespace device
