// The machine of a build without Windows and without a described machine: every call
// fails with ERROR_CALL_NOT_IMPLEMENTED, so discovery reports that and nothing is written.
#pragma once

#include <memory>

#include "win32/api.h"

namespace win32 {

std::unique_ptr<Api> NewUnavailable();

}  // namespace win32
