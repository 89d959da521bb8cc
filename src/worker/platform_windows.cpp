/*
 * Starts the worker elevated through ShellExecuteW's "runas" verb, with its parameters quoted for
 * the Windows command line. It also gets the module's path, and makes, writes and removes the job
 * folder under the user's temporary path. The folder has private security attributes and a random
 * name. Removal walks the tree by name and removes links and junctions as themselves. Windows
 * failures are turned into errors by WinError, which uses the system's message text.
 */
#include <windows.h>
#include <aclapi.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/file.h"
#include "base/win32_security.h"
#include "base/win32_text.h"
#include "worker/platform.h"
#include "worker/protocol.h"

namespace worker {

namespace {

using base::win32::Narrow;

// Unlike the image opener, a conversion failure here keeps its reason in the error text.
base::Result<std::wstring> Wide(const std::string& text) {
  auto wide = base::win32::Wide(text);
  if (!wide) return base::Fail(base::Errorf("invalid text for Windows: {}", wide.error()));
  return wide;
}

// The system's text for a Windows error code; a named fallback when there is none.
base::Error WinError(const std::string& what, DWORD code) {
  // A code of 0 means the caller found no last error, so only the operation is named.
  if (code == 0) return base::Errorf("{} failed", what);
  wchar_t* text = nullptr;
  DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text, which must be freed with
  // LocalFree. The trailing CR LF and spaces that system messages carry are trimmed below.
  std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  // A code with no system text gives, for code 5 and "remove x", "remove x failed with Windows
  // error 5".
  if (message.empty()) return base::Errorf("{} failed with Windows error {}", what, code);
  // When system text is found, it alone becomes the error, without `what`.
  return base::Error::New(Narrow(message));
}

// Never follows a junction or a link: those are removed as themselves.
base::Error RemoveTree(const std::wstring& path) {
  DWORD attrs = ::GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return WinError("remove " + Narrow(path), ::GetLastError());
  bool dir = attrs & FILE_ATTRIBUTE_DIRECTORY;
  // A junction or symbolic link is removed as an entry, with RemoveDirectoryW or DeleteFileW
  // according to its directory flag, so its target is never entered.
  if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
    BOOL ok = dir ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
    return ok ? base::Error() : WinError("remove " + Narrow(path), ::GetLastError());
  }
  if (!dir) return ::DeleteFileW(path.c_str()) ? base::Error() : WinError("remove " + Narrow(path), ::GetLastError());
  base::Error first;
  WIN32_FIND_DATAW entry;
  // If the listing cannot start, no entries are removed, and RemoveDirectoryW below reports the
  // failure for a folder that is not empty.
  HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      // The walk continues past a failed entry and keeps the first error. The folder is removed
      // only if all its entries went.
      if (base::Error err = RemoveTree(path + L"\\" + name); err && !first) first = err;
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  if (first) return first;
  if (!::RemoveDirectoryW(path.c_str())) return WinError("remove " + Narrow(path), ::GetLastError());
  return {};
}

// Holds nothing: ShellExecuteW gives back no process handle, so the worker's exit cannot be
// watched and the exit callback is dropped.
class Elevated final : public Launched {};

}  // namespace

base::Result<std::unique_ptr<Launched>> launch(const base::Context&, const std::string& exe,
                                               const std::string& job_path, OnWorkerExit) {
  auto file = Wide(exe);
  if (!file) return base::Fail(file.error());
  auto params = Wide(WorkerParameters(job_path));
  if (!params) return base::Fail(params.error());
  ::SetLastError(0);
  // The last error was cleared just before, so a failure that sets none reads as 0 below.
  HINSTANCE result = ::ShellExecuteW(nullptr, L"runas", file->c_str(), params->c_str(), nullptr, SW_HIDE);
  auto code = reinterpret_cast<INT_PTR>(result);
  // ShellExecuteW returns a value above 32 on success. 32 or below is a failure, whose detail
  // comes from the last error when one was set.
  if (code <= 32) {
    DWORD last = ::GetLastError();
    // Some failures set no last error; the text must still say what failed.
    if (last == 0) return base::Fail(base::Errorf("could not start the USB writer (ShellExecuteW result {})", code));
    return base::Fail(WinError("ShellExecuteW", last));
  }
  return std::unique_ptr<Launched>(new Elevated());
}

base::Result<std::string> ExecutablePath() {
  std::vector<wchar_t> buf(1024);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return base::Fail(WinError("GetModuleFileNameW", ::GetLastError()));
    // GetModuleFileNameW returns the buffer's size when it truncates, so only n below the size
    // means the whole path arrived. Otherwise the buffer doubles from 1024 through 2048, 4096,
    // 8192 and 16384 to 32768, and a path still cut at 32768 is refused.
    if (n < buf.size()) return Narrow(std::wstring(buf.data(), n));
    if (buf.size() >= 32768) return base::Fail(base::Error::New("executable path: too long"));
    buf.resize(buf.size() * 2);
  }
}

base::Result<std::string> MakeJobFolder() {
  wchar_t tmp[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, tmp);
  // The returned length excludes the terminator, and a value above MAX_PATH means the buffer was
  // too small. The path ends in a backslash, so the folder name is appended directly.
  if (n == 0 || n > MAX_PATH) return base::Fail(WinError("GetTempPathW", ::GetLastError()));
  base::win32::PrivateAccess security;
  if (base::Error err = security.Init(/*folder=*/true)) return base::Fail(err);
  // Eight random bytes give sixteen hex digits. A name that already exists is retried, up to 100
  // times, and any other CreateDirectoryW error stops at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto suffix = base::RandomBytes(8);
    if (!suffix) return base::Fail(suffix.error());
    std::string hex = base::HexLower(*suffix);
    std::wstring path = std::wstring(tmp, n) + L"tarlume-worker-" + std::wstring(hex.begin(), hex.end());
    if (::CreateDirectoryW(path.c_str(), security.attributes())) return Narrow(path);
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return base::Fail(WinError("CreateDirectoryW", ::GetLastError()));
  }
  return base::Fail(base::Error::New("could not make a private temporary folder"));
}

std::string JobFilePath(const std::string& folder) { return folder + "\\request.json"; }

base::Error WriteJobFile(const std::string& path, std::string_view content) {
  auto wide = Wide(path);
  if (!wide) return wide.error();
  // CREATE_NEW fails if the file exists. Share mode 0 keeps other opens out while writing, and
  // with no security attributes passed the file gets the folder's inherited access.
  HANDLE h = ::CreateFileW(wide->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return WinError("create " + path, ::GetLastError());
  base::Error err;
  std::size_t done = 0;
  while (!err && done < content.size()) {
    DWORD wrote = 0;
    // Each WriteFile call takes at most 1 MiB, since its length is a DWORD.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1 << 20));
    if (!::WriteFile(h, content.data() + done, want, &wrote, nullptr)) {
      err = WinError("write " + path, ::GetLastError());
    } else if (wrote == 0) {
      // A successful write of zero bytes would otherwise repeat forever, so it ends the loop as a
      // short write.
      err = base::ErrShortWrite;
    }
    done += wrote;
  }
  // The flush runs only after a full write, and the handle is closed in every case.
  if (!err && !::FlushFileBuffers(h)) err = WinError("flush " + path, ::GetLastError());
  ::CloseHandle(h);
  return err;
}

base::Error RemoveJobFolder(const std::string& folder) {
  auto wide = Wide(folder);
  if (!wide) return wide.error();
  // Only the top path is converted. RemoveTree builds each child's path from it.
  return RemoveTree(*wide);
}

}  // namespace worker
