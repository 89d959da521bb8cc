// Discovery through the real system calls (under Wine in the cross-build lane): whatever
// the machine has, it answers with drives or an error, and never crashes.
#include <gtest/gtest.h>

#include "base/context.h"
#include "device/native.h"

namespace device {
namespace {

TEST(RealDiscoveryTest, AnswersWithDrivesOrAnError) {
  auto backend = New();
  auto drives = backend->Discover(base::Context::Background());
  if (!drives) {
    EXPECT_FALSE(drives.error().message().empty());
  } else {
    for (const auto& d : *drives) {
      EXPECT_TRUE(d.Path.starts_with("\\\\.\\PhysicalDrive")) << d.Path;
    }
  }
  EXPECT_FALSE(backend->Close());
}

}  // namespace
}  // namespace device
