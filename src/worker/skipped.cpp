/*
 * Returns the engine's own verification-skipped error, so identity checks match on both sides.
 */
#include "worker/skipped.h"

#include "imaging/engine.h"

namespace worker {

const base::Error& VerificationSkipped() { return imaging::ErrVerificationSkipped; }

}  // namespace worker
