/*
 * Tests how Failure words messages, using the Unavailable machine, and checks that its calls fail
 * with ERROR_CALL_NOT_IMPLEMENTED.
 */
#include <gtest/gtest.h>

#include "win32/api.h"
#include "win32/unavailable.h"

namespace win32 {
namespace {

TEST(Failure, NamesTheCallWhenNoCodeIsSet) {
  auto api = NewUnavailable();
  struct Case {
    Status status;
    const char* text;
  } cases[] = {
      {Status::Failed(0), "DeviceIoControl failed without an error code"},
      {Status::Failed(kErrorCallNotImplemented), "This function is not supported on this system."},
      {Status::Failed(31), "DeviceIoControl failed with error 31"},
  };
  // Unavailable has text only for ERROR_CALL_NOT_IMPLEMENTED. So code 0 takes the no-code form and
  // code 31 the numeric form.
  for (const auto& c : cases) EXPECT_EQ(Failure(*api, "DeviceIoControl", c.status).message(), c.text);
}

TEST(Unavailable, EveryCallFails) {
  auto api = NewUnavailable();
  Handle h = 0;
  EXPECT_FALSE(api->CreateFileW(u"\\\\.\\PhysicalDrive0", 0, 3, kOpenExisting, 0, &h));
  EXPECT_FALSE(api->FindFirstVolumeW({}, &h));
  Dword prev = 0;
  EXPECT_EQ(api->SetThreadExecutionState(kEsContinuous, &prev).error, kErrorCallNotImplemented);
}

}  // namespace
}  // namespace win32
