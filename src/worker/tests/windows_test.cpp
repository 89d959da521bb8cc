// The worker's Windows side: the job folder's access list read back, and the real worker
// process started on a job whose folder name goes beyond ASCII.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>

#include <filesystem>
#include <string>
#include <thread>

#include "base/crypto.h"
#include "base/path.h"
#include "base/testing/wine.h"
#include "base/win32_text.h"
#include "worker/handshake.h"
#include "worker/platform.h"
#include "worker/protocol.h"
#include "worker/socket.h"

namespace worker {
namespace {

namespace fs = std::filesystem;

safety::Device Stick() {
  return {
      "\\\\.\\PhysicalDrive2", "Cruzer", "SanDisk", "4C53", "usb:4C53", 16000000000, true, true, false, false, true};
}

// The Administrators group's entry in the access list of `path`, or nothing.
std::optional<DWORD> AdministratorsMask(const std::string& path) {
  auto wide = base::win32::Wide(path);
  if (!wide) return std::nullopt;
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoW(wide->c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                              &sd) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::uint8_t admins[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof admins;
  ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size);
  std::optional<DWORD> mask;
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(acl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (::EqualSid(&allowed->SidStart, admins)) mask = allowed->Mask;
  }
  ::LocalFree(sd);
  return mask;
}

// A worker elevated with an administrator's account must read the folder and the job.
TEST(JobFolder, AdministratorsMayReadTheJob) {
  // Under Wine the folder's descriptor is read back by the base tests instead.
  if (base::testing::UnderWine()) GTEST_SKIP() << "Wine keeps no access lists on files";
  auto dir = MakeJobFolder();
  ASSERT_TRUE(dir) << dir.error().message();
  std::string job = JobFilePath(*dir);
  ASSERT_FALSE(WriteJobFile(job, "{}"));
  for (const std::string& path : {*dir, job}) {
    auto mask = AdministratorsMask(path);
    ASSERT_TRUE(mask) << path;
    EXPECT_NE(*mask & (GENERIC_READ | FILE_READ_DATA), 0u) << path;
    EXPECT_EQ(*mask & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | WRITE_DAC | DELETE), 0u) << path;
  }
  EXPECT_FALSE(RemoveJobFolder(*dir));
}

// The real worker, started the way the launch starts it, finds its job in a folder named
// beyond ASCII: it connects, proves the token and reports its access check's outcome.
TEST(WorkerProcess, JobInAFolderNamedBeyondASCII) {
  fs::path dir = fs::temp_directory_path() /
                 (u8"tarlume-Jos\u00e9 \u65e5\u672c-" + fs::path(std::to_string(::GetCurrentProcessId())).u8string());
  fs::create_directories(dir);
  auto listener = net::Listener::Listen();
  ASSERT_TRUE(listener);
  base::Bytes token = base::RandomBytes(kTokenSize).value();
  Job job;
  job.Request.Device = Stick();
  job.Request.Confirmed = true;
  job.Session = true;
  job.Probe = true;
  job.Address = (*listener)->Address();
  job.Token = base::HexLower(token);
  std::string job_path = base::PathToUTF8(dir / "request.json");
  ASSERT_FALSE(WriteJobFile(job_path, EncodeJob(job).value()));

  std::wstring program = base::testing::WindowsPath(TARLUME_CLI_TESTHOOKS);
  std::wstring command = L"\"" + program + L"\" " + base::win32::Wide(WorkerParameters(job_path)).value();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process))
      << ::GetLastError();
  // A worker that ends without connecting closes the listener, so the accept ends too.
  std::thread watch([&] {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    (*listener)->Close();
  });
  auto conn = (*listener)->Accept();
  if (conn) {
    InterfaceHandshake hs(**conn, token);
    EXPECT_FALSE(hs.Verify());
    EXPECT_FALSE(hs.Answer());
    std::string events;
    std::uint8_t buf[4096];
    while (auto n = (*conn)->Read(buf)) events.append(reinterpret_cast<char*>(buf), *n);
    auto final_event = DecodeEvent(events.substr(0, events.find('\n')));
    ASSERT_TRUE(final_event) << events;
    EXPECT_TRUE(final_event->Finished) << events;
    EXPECT_EQ(final_event->Token, job.Token);
  }
  watch.join();
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ASSERT_TRUE(conn) << "the worker never connected; it ended with status " << status;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace worker
