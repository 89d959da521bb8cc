#include "worker/skipped.h"

namespace worker {

const base::Error& VerificationSkipped() {
  static const base::Error skipped = base::Error::New("USB written; verification skipped");
  return skipped;
}

}  // namespace worker
