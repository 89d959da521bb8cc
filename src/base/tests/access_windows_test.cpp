// The private access list read back: the creator has full access, the Administrators group
// may read (a worker elevated with another account must read the job and the image), and
// nobody else is admitted.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <filesystem>
#include <vector>

#include "base/file.h"
#include "base/path.h"
#include "base/testing/wine.h"
#include "base/win32_security.h"

namespace base {
namespace {

// Any of these bits in the Administrators entry would let that group change, delete or
// re-permission the file.
constexpr DWORD kWriteRights =
    GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE;
// The Administrators entry must carry at least one of these.
constexpr DWORD kReadRights = GENERIC_READ | FILE_READ_DATA;

// One access-allowed entry, reduced to whether it names the current user or the Administrators
// group, plus its mask.
struct Entry {
  bool user = false;
  bool admins = false;
  DWORD mask = 0;
};

// Returns the current user's SID bytes. The first GetTokenInformation call only reports the buffer
// size. The SID is copied out because it points into that buffer.
std::vector<std::uint8_t> CurrentUser() {
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buf(size);
  EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buf.data(), size, &size));
  ::CloseHandle(token);
  PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
  auto* bytes = static_cast<std::uint8_t*>(sid);
  return std::vector<std::uint8_t>(bytes, bytes + ::GetLengthSid(sid));
}

std::vector<Entry> Entries(PACL acl) {
  auto user = CurrentUser();
  std::uint8_t admins[SECURITY_MAX_SID_SIZE];
  DWORD admins_size = sizeof admins;
  EXPECT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &admins_size));
  std::vector<Entry> out;
  // A null list yields no entries, which ExpectPrivate then rejects by count.
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(acl, i, &ace)) continue;
    auto* header = static_cast<ACE_HEADER*>(ace);
    // Every entry must be an access-allowed one, since the casts below read it as such.
    EXPECT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE) << "entry " << i;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    PSID sid = &allowed->SidStart;
    out.push_back({::EqualSid(sid, user.data()) != 0, ::EqualSid(sid, admins) != 0, allowed->Mask});
  }
  return out;
}

// Requires exactly two entries in this order: the user with full access first, then the
// Administrators group with read and no write rights.
void ExpectPrivate(const std::vector<Entry>& entries, const std::string& what) {
  ASSERT_EQ(entries.size(), 2u) << what;
  EXPECT_TRUE(entries[0].user) << what;
  EXPECT_NE(entries[0].mask & (GENERIC_ALL | FILE_ALL_ACCESS), 0u) << what;
  EXPECT_TRUE(entries[1].admins) << what;
  EXPECT_NE(entries[1].mask & kReadRights, 0u) << what;
  EXPECT_EQ(entries[1].mask & kWriteRights, 0u) << what;
}

TEST(PrivateAccess, CreatorAndAdministratorsOnly) {
  for (bool folder : {false, true}) {
    win32::PrivateAccess access;
    // Init reports success with a false result. The loop checks both the file and the folder
    // descriptor.
    ASSERT_FALSE(access.Init(folder));
    auto* sd = static_cast<PSECURITY_DESCRIPTOR>(access.attributes()->lpSecurityDescriptor);
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted));
    ASSERT_TRUE(present);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(sd, &control, &revision));
    // A protected DACL ignores inheritable entries of the parent folder.
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing is inherited from the parent";
    ExpectPrivate(Entries(acl), folder ? "folder" : "file");
  }
}

// Read back from a file made by OpenFile, as an elevated process of another account sees it;
// under Wine the descriptor itself is read back above.
TEST(PrivateAccess, CreatedFileCarriesIt) {
  if (testing::UnderWine()) GTEST_SKIP() << "Wine keeps no access lists on files";
  // The process id in the folder name keeps test processes that run at once apart.
  auto dir = std::filesystem::temp_directory_path() / ("tarlume-access-" + std::to_string(::GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  std::string path = PathToUTF8(dir / "korvale-x.iso");
  auto f = OpenFile(path, {.read = true, .write = true, .create_exclusive = true, .owner_only = true});
  ASSERT_TRUE(f) << f.error().message();
  ASSERT_FALSE((*f)->Close());
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring wide = (dir / "korvale-x.iso").wstring();
  // The returned acl points into sd, which this call allocates, so sd is freed only after Entries
  // has read the list.
  ASSERT_EQ(::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                    nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  ExpectPrivate(Entries(acl), "file on disk");
  ::LocalFree(sd);
  // RemoveFile, like Close above, reports success with a false result.
  EXPECT_FALSE(RemoveFile(path));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace base
