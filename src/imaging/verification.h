// Lets the user skip the read-back of a write run while it is in progress.
#pragma once

#include <atomic>
#include <cstdint>

namespace imaging {

struct VerificationAccess;

// One atomic state: idle, verifying, skip requested, finished. Made fresh per run.
class VerificationControl {
 public:
  // True only if the read-back was running and now stops before its next chunk.
  bool Skip();

 private:
  friend struct VerificationAccess;
  enum : std::int32_t { kIdle = 0, kVerifying = 1, kSkipRequested = 2, kFinished = 3 };
  std::atomic<std::int32_t> state_{kIdle};
};

// The engine's side of the control; nothing else drives these transitions. Each accepts
// an absent control, which is never skipped.
struct VerificationAccess {
  // Idle to verifying; a control in any other state keeps it, so a finished one stays so.
  static void begin(VerificationControl* c);
  static bool skipped(const VerificationControl* c);
  // Finished whatever came before; true if a skip had been requested.
  static bool finish(VerificationControl* c);
};

}  // namespace imaging
