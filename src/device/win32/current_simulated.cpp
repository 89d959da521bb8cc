// The facade of builds that do not run on Windows.
#include <cstdlib>

#include "device/win32/api.h"
#include "device/win32/unavailable.h"

namespace device::win32 {

Api& Current() {
  static const std::unique_ptr<Api> api = NewUnavailable();
  return *api;
}

}  // namespace device::win32
