// The private access list of the Windows platform files (compiled into the Windows build
// only): the counterpart of modes 0600 and 0700. The current user has full access; the
// Administrators group may read, so that a worker elevated with another account (a
// standard user who typed an administrator's password) can read the job and the image.
// Nobody else is admitted, and nothing is inherited from the parent folder.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/error.h"

namespace base::win32 {

class PrivateAccess {
 public:
  // For a folder, the entries are inherited by everything made inside it.
  [[nodiscard]] Error Init(bool folder);
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<std::uint64_t> user_;  // 8-byte aligned storage for TOKEN_USER
  std::vector<std::uint64_t> admins_;
  std::vector<std::uint64_t> acl_;
  SECURITY_DESCRIPTOR sd_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace base::win32
