// The Windows program in download-only mode, run as a process against a loopback HTTPS
// release service, saving into a folder whose name goes beyond ASCII.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/crypto.h"
#include "base/path.h"
#include "base/testing/wine.h"
#include "base/win32_text.h"
#include "release/codec.h"
#include "release/tests/https_server.h"

namespace {

namespace fs = std::filesystem;
using testing_https::Server;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

HANDLE Inheritable(const fs::path& path) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(DownloadOnlyWindows, SavesIntoAFolderNamedBeyondASCII) {
  Server server;
  auto keys = base::Ed25519Generate().value();
  std::string image(2 << 20, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 2654435761u >> 24);
  release::Manifest m;
  m.Version = "2026.06";
  m.Channel = "stable";
  m.URL = server.URL("/images/korvale.iso");
  m.Size = static_cast<std::int64_t>(image.size());
  m.SHA256 = base::HexLower(base::Sha256Of(base::AsBytes(image)));
  m.Expires = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()) +
              std::chrono::hours(24);
  m.RawWritable = true;
  m.Architectures = {"x86_64"};
  m.BootModes = {"uefi"};
  const std::string doc = "/korvale/channels/usb-stable.json";
  server.Handle(doc, Server::Body(release::EncodeEnvelope(release::Sign(m, keys.private_key).value())));
  server.Handle("/images/korvale.iso", Server::Body(image));

  fs::path base_dir = fs::temp_directory_path() / ("tarlume-cli-" + std::to_string(::GetCurrentProcessId()));
  fs::path dir = base_dir / u8"Jos\u00e9 \u65e5\u672c";
  fs::create_directories(dir);
  // The child inherits this environment.
  for (const auto& [name, value] : {std::pair<const wchar_t*, std::string>{L"TARLUME_TEST_STABLE_URL", server.URL(doc)},
                                    {L"TARLUME_TEST_IMAGE_HOST", server.host()},
                                    {L"TARLUME_TEST_RELEASE_PUBLIC_KEY", base::Base64Encode(keys.public_key)},
                                    {L"TARLUME_TEST_CA_FILE", server.ca_file()},
                                    {L"NO_PROXY", "*"}}) {
    ASSERT_TRUE(::SetEnvironmentVariableW(name, base::win32::Wide(value).value().c_str()));
  }

  std::wstring program = base::testing::WindowsPath(TARLUME_CLI_TESTHOOKS);
  std::wstring command = L"\"" + program + L"\" -download-only \"" + dir.wstring() + L"\"";
  HANDLE out = Inheritable(base_dir / "out.txt");
  HANDLE err = Inheritable(base_dir / "err.txt");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                               &process))
      << ::GetLastError();
  ::CloseHandle(out);
  ::CloseHandle(err);
  if (::WaitForSingleObject(process.hProcess, 300'000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 99);
    ADD_FAILURE() << "the program did not end";
  }
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);

  // Standard output is in text mode there: every line ends in CR LF.
  std::string stdout_text;
  for (char c : ReadAll(base_dir / "out.txt")) {
    if (c != '\r') stdout_text.push_back(c);
  }
  std::string stderr_text = ReadAll(base_dir / "err.txt");
  EXPECT_EQ(status, 0u) << stdout_text << stderr_text;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u) << stdout_text << stderr_text;
  EXPECT_TRUE(files[0].filename().wstring().starts_with(L"korvale-"));
  EXPECT_EQ(ReadAll(files[0]), image);
  EXPECT_NE(stdout_text.find("ISO saved to " + base::PathToUTF8(files[0]) + "\n"), std::string::npos) << stdout_text;
  fs::remove_all(base_dir);
}

}  // namespace
