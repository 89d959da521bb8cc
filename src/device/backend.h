// The seam between drive-independent logic (engine, scans, probes) and the platform
// that owns the drives.
#pragma once

#include <memory>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/file.h"
#include "safety/device.h"

namespace device {

// An open whole drive positioned at offset 0; the receiver of Open owns and closes it.
using File = base::File;

class Backend {
 public:
  virtual ~Backend() = default;
  virtual base::Error CheckHandle(File& file, const safety::Device& device) = 0;
  virtual base::Error Close() = 0;
  virtual base::Result<std::vector<safety::Device>> Discover(const base::Context& ctx) = 0;
  virtual base::Error Flush(File& file) = 0;
  virtual base::Result<std::unique_ptr<File>> Open(const base::Context& ctx, const safety::Device& device) = 0;
  virtual base::Error Prepare(const base::Context& ctx, const safety::Device& device) = 0;
  virtual base::Error Release(const base::Context& ctx, const safety::Device& device) = 0;
};

}  // namespace device
