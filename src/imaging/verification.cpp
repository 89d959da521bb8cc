/*
 * Drives a control's one atomic state with compare-and-swap steps, so a skip lands only while
 * verifying, and a skip after finishing fails.
 */
#include "imaging/verification.h"

namespace imaging {

bool VerificationControl::Skip() {
  std::int32_t expected = kVerifying;
  return state_.compare_exchange_strong(expected, kSkipRequested);
}

void VerificationAccess::begin(VerificationControl* c) {
  if (!c) return;
  std::int32_t expected = VerificationControl::kIdle;
  c->state_.compare_exchange_strong(expected, VerificationControl::kVerifying);
}

bool VerificationAccess::skipped(const VerificationControl* c) {
  return c && c->state_.load() == VerificationControl::kSkipRequested;
}

bool VerificationAccess::finish(VerificationControl* c) {
  // exchange lets finish and a racing Skip agree: whichever reaches the state first decides the
  // answer.
  return c && c->state_.exchange(VerificationControl::kFinished) == VerificationControl::kSkipRequested;
}

}  // namespace imaging
