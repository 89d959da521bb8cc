// The facade of builds that do not run on Windows.
#include <cstdlib>

#include "win32/api.h"
#include "win32/simulated.h"
#include "win32/unavailable.h"

namespace win32 {

Api& Current() {
  static const std::unique_ptr<Api> api = []() -> std::unique_ptr<Api> {
    const char* path = std::getenv("TARLUME_SIMULATED_WINDOWS");
    if (path != nullptr && *path != '\0') return NewSimulated(path);
    return NewUnavailable();
  }();
  return *api;
}

}  // namespace win32
