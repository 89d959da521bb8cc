// The Windows program in download-only mode, run as a process against a loopback HTTPS
// release service, saving into a folder whose name goes beyond ASCII and naming it as
// written on a console and in UTF-8 in a file; and its flag parser's messages, which must
// reach standard error through a pipe although the program is a window program.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "base/crypto.h"
#include "base/path.h"
#include "base/scope_guard.h"
#include "base/testing/own_console.h"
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

// Drops the CR of every CR LF (standard streams are in text mode there).
std::string WithoutCR(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out.push_back(c);
  }
  return out;
}

HANDLE Inheritable(const fs::path& path) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the program with these standard output and error handles and waits for its status.
// Off a console it starts without a console window, as a scheduled task starts it: once this
// test has left a console, the launcher would get a window of its own, and Wine's desktop
// process for that window may outlive the test, holding its output open.
DWORD RunWith(const std::wstring& program, std::wstring command, HANDLE out, HANDLE err, bool on_console) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  DWORD flags = on_console ? 0 : CREATE_NO_WINDOW;
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                        &process)) {
    ADD_FAILURE() << "CreateProcessW " << ::GetLastError();
    return 99;
  }
  if (::WaitForSingleObject(process.hProcess, 300'000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 99);
    ADD_FAILURE() << "the program did not end";
  }
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return status;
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
  m.Expires =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()) + std::chrono::hours(24);
  m.RawWritable = true;
  m.Architectures = {"x86_64"};
  m.BootModes = {"uefi"};
  const std::string doc = "/korvale/channels/usb-stable.json";
  server.Handle(doc, Server::Body(release::EncodeEnvelope(release::Sign(m, keys.private_key).value())));
  server.Handle("/images/korvale.iso", Server::Body(image));

  // The child inherits this environment.
  for (const auto& [name, value] : {std::pair<const wchar_t*, std::string>{L"TARLUME_TEST_STABLE_URL", server.URL(doc)},
                                    {L"TARLUME_TEST_IMAGE_HOST", server.host()},
                                    {L"TARLUME_TEST_RELEASE_PUBLIC_KEY", base::Base64Encode(keys.public_key)},
                                    {L"TARLUME_TEST_CA_FILE", server.ca_file()},
                                    {L"NO_PROXY", "*"}}) {
    ASSERT_TRUE(::SetEnvironmentVariableW(name, base::win32::Wide(value).value().c_str()));
  }

  fs::path base_dir = fs::temp_directory_path() / ("tarlume-cli-" + std::to_string(::GetCurrentProcessId()));
  base::ScopeGuard clean_up([&] {
    std::error_code ignored;  // a clean-up; the test's own result is what counts
    fs::remove_all(base_dir, ignored);
  });
  // The program itself, and through the console launcher built beside it (as the shipped
  // one beside the program), which must hand on the quoted folder, the streams and the
  // status unchanged; each with its lines redirected into files, which get UTF-8, and on a
  // console, which must show them as written.
  std::wstring exe = base::testing::WindowsPath(TARLUME_CLI_TESTHOOKS);
  const std::wstring programs[] = {exe, exe.substr(0, exe.size() - 4) + L".com"};
  for (const std::wstring& program : programs) {
    for (bool on_console : {false, true}) {
      SCOPED_TRACE(base::win32::Narrow(program) + (on_console ? " on a console" : " into files"));
      fs::path run_dir = base_dir / (program.substr(program.size() - 3) + (on_console ? L"-console" : L"-files"));
      fs::path dir = run_dir / u8"Jos\u00e9 \u65e5\u672c";
      fs::create_directories(dir);
      std::wstring command = L"\"" + program + L"\" -download-only \"" + dir.wstring() + L"\"";
      std::optional<base::testing::OwnConsole> console;
      HANDLE out = nullptr;
      HANDLE err = nullptr;
      if (on_console) {
        console.emplace();
        out = err = console->Output();
      } else {
        out = Inheritable(run_dir / "out.txt");
        err = Inheritable(run_dir / "err.txt");
      }
      DWORD status = RunWith(program, command, out, err, on_console);
      if (!on_console) {
        ::CloseHandle(out);
        ::CloseHandle(err);
      }

      // Where the mode's lines are read: the console's screen, or the file of standard
      // output, with standard error's beside it.
      std::string said;
      std::string errors;
      if (on_console) {
        for (const std::string& line : console->Lines()) said += line + "\n";
      } else {
        said = WithoutCR(ReadAll(run_dir / "out.txt"));
        errors = ReadAll(run_dir / "err.txt");
      }
      EXPECT_EQ(status, 0u) << said << errors;
      std::vector<fs::path> files;
      for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
      ASSERT_EQ(files.size(), 1u) << said << errors;
      EXPECT_TRUE(files[0].filename().wstring().starts_with(L"korvale-"));
      EXPECT_EQ(ReadAll(files[0]), image);
      EXPECT_NE(said.find("\nISO saved to " + base::PathToUTF8(files[0]) + "\n"), std::string::npos) << said;
    }
  }
}

// Owns a handle; the program's pipes are closed on every path.
struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

std::string Drain(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

struct Ended {
  DWORD status = 0;
  std::string out;
  std::string err;
};

// Runs the program with standard output and error on pipes, as scripts do.
Ended RunPiped(const std::wstring& arguments) {
  Ended run;
  std::wstring program = base::testing::WindowsPath(TARLUME_CLI_TESTHOOKS);
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Handle out_read, out_write, err_read, err_write;
  if (!::CreatePipe(&out_read.h, &out_write.h, &sa, 0) || !::CreatePipe(&err_read.h, &err_write.h, &sa, 0)) {
    ADD_FAILURE() << "CreatePipe " << ::GetLastError();
    return run;
  }
  ::SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);
  // Read while the program runs, so that it never waits on a full pipe; the reads end once
  // the program has ended and the write ends here are closed.
  std::thread out_reader([&] { run.out = WithoutCR(Drain(out_read.h)); });
  std::thread err_reader([&] { run.err = WithoutCR(Drain(err_read.h)); });
  run.status = RunWith(program, L"\"" + program + L"\" " + arguments, out_write.h, err_write.h, false);
  ::CloseHandle(out_write.h);
  out_write.h = nullptr;
  ::CloseHandle(err_write.h);
  err_write.h = nullptr;
  out_reader.join();
  err_reader.join();
  return run;
}

TEST(FlagMessagesWindows, ReachAPipedStandardError) {
  struct Case {
    const wchar_t* arguments;
    DWORD status;
    const char* complaint;
  };
  const Case cases[] = {
      {L"-help", 0, nullptr},
      {L"-no-such-flag", 2, "no-such-flag"},
      {L"-download-only", 2, "download-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::win32::Narrow(c.arguments));
    Ended run = RunPiped(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Usage of tarlume-usb-creator:\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("privileged worker request"), std::string::npos) << run.err;
    if (c.complaint != nullptr) {
      EXPECT_NE(run.err.find(c.complaint), std::string::npos) << run.err;
    }
  }
}

}  // namespace
