// The Windows back end: discovers physical USB disks, locks and dismounts the volumes of
// the chosen one, opens it raw, re-checks the open handle, flushes and releases it.
#pragma once

#include <memory>
#include <vector>

#include "device/backend.h"
#include "device/calls.h"
#include "win32/api.h"

namespace device {

class Native final : public Backend {
 public:
  explicit Native(win32::Api& api) : api_(api) {}
  ~Native() override { (void)Close(); }

  base::Error CheckHandle(File& file, const safety::Device& device) override;
  base::Error Close() override;
  base::Result<std::vector<safety::Device>> Discover(const base::Context& ctx) override;
  base::Error Flush(File& file) override;
  base::Result<std::unique_ptr<File>> Open(const base::Context& ctx, const safety::Device& device) override;
  base::Error Prepare(const base::Context& ctx, const safety::Device& device) override;
  base::Error Release(const base::Context& ctx, const safety::Device& device) override;

  // Volume handles taken by Prepare, in the order they were opened.
  std::size_t locks() const { return locks_.size(); }

 private:
  win32::Api& api_;
  std::vector<OwnedHandle> locks_;
};

// A Windows back end on the process's facade (the real system on Windows).
std::unique_ptr<Backend> New();
// The same on a given facade.
std::unique_ptr<Native> NewNative(win32::Api& api);

}  // namespace device
