/*
 * Builds a security descriptor in storage the object owns. The descriptor is owned by the current
 * user, and its protected DACL has two allow entries: full access for the user, and read access
 * for the built-in Administrators group, plus execute on a folder. Init fills user_, admins_ and
 * acl_, points sd_ at them, and then points attributes_ at sd_. The object must therefore stay
 * alive and in place while attributes() is in use; a copy would still point into the original.
 */
#include "base/win32_security.h"

#include "base/win32_text.h"

namespace base::win32 {

Error PrivateAccess::Init(bool folder) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return LastError("OpenProcessToken");
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // Rounded up to whole 8-byte words so that the TOKEN_USER placed at the front is aligned.
  user_.resize(size / sizeof(std::uint64_t) + 1);
  bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, user_.data(), size, &size);
  // Read before CloseHandle, which could overwrite the thread's last error.
  DWORD code = ::GetLastError();
  ::CloseHandle(token);
  if (!ok) return CodeError("GetTokenInformation", code);
  // The SID points into user_, which must stay alive as long as sd_ names it as the owner and the
  // ACL holds a copy of it.
  PSID user = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;

  DWORD admins_size = SECURITY_MAX_SID_SIZE;
  admins_.resize(admins_size / sizeof(std::uint64_t) + 1);
  PSID admins = admins_.data();
  if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size)) {
    return LastError("CreateWellKnownSid");
  }

  // Files made in a folder take its entries; the folder itself needs traversal too.
  DWORD inherit = folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
  DWORD admin_rights = folder ? GENERIC_READ | GENERIC_EXECUTE : GENERIC_READ;
  // Each entry is an ACE header plus its SID.
  DWORD acl_size = sizeof(ACL) + 2 * sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user) + ::GetLengthSid(admins);
  acl_.resize(acl_size / sizeof(std::uint64_t) + 1);
  auto* acl = reinterpret_cast<ACL*>(acl_.data());
  if (!::InitializeAcl(acl, acl_size, ACL_REVISION) ||
      !::AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, GENERIC_ALL, user) ||
      !::AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, admin_rights, admins) ||
      !::InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorOwner(&sd_, user, FALSE) || !::SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return LastError("private access list");
  }
  attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &sd_, FALSE};
  return {};
}

}  // namespace base::win32
