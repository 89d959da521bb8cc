// The verification-skipped outcome as the engine defines it; the event flag "skipped"
// stands for exactly this error on both sides of the connection.
#pragma once

#include "base/error.h"

namespace worker {

const base::Error& VerificationSkipped();

}  // namespace worker
