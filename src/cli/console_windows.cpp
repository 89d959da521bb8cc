#include <io.h>
#include <windows.h>

#include <cstdio>

#include "cli/console.h"

namespace cli {
namespace {

struct Stream {
  std::FILE* file;
  DWORD which;
  bool reopened;
};

Stream g_streams[] = {{stdout, STD_OUTPUT_HANDLE, false}, {stderr, STD_ERROR_HANDLE, false}};
bool g_attached = false;

// A file, a pipe or a device such as NUL was chosen by whoever started the process; a
// missing handle, or one to a console, is what a window program gets from a console.
bool Redirected(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
    case FILE_TYPE_PIPE:
      return true;
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      return !::GetConsoleMode(handle, &mode);
    }
    default:
      return false;
  }
}

// Points the C stream and the process's standard handle at the same file, so that
// whatever writes through either lands in one place.
void Reopen(Stream& stream, const char* name) {
  if (std::freopen(name, "w", stream.file) == nullptr) return;
  if (stream.file == stderr) std::setvbuf(stderr, nullptr, _IONBF, 0);
  auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream.file)));
  if (handle != INVALID_HANDLE_VALUE) ::SetStdHandle(stream.which, handle);
}

}  // namespace

void AttachConsoleIfAny() {
  HANDLE given[] = {::GetStdHandle(g_streams[0].which), ::GetStdHandle(g_streams[1].which)};
  bool redirected[] = {Redirected(g_streams[0].which), Redirected(g_streams[1].which)};
  // Attached even when both streams are redirected: Ctrl-C and the closing of that console
  // must reach this process too, since the console launcher waiting for it ignores them.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  g_attached = true;
  for (int i = 0; i < 2; ++i) {
    if (redirected[i]) {
      // The redirection holds, whatever attaching did to the standard handle.
      ::SetStdHandle(g_streams[i].which, given[i]);
      continue;
    }
    Reopen(g_streams[i], "CONOUT$");
    g_streams[i].reopened = true;
  }
}

void DetachConsole() {
  if (!g_attached) return;
  for (Stream& stream : g_streams) {
    if (!stream.reopened) continue;
    std::fflush(stream.file);
    // Later writes (the log before its file opens) go nowhere rather than to a dead handle.
    Reopen(stream, "NUL");
    stream.reopened = false;
  }
  ::FreeConsole();
  g_attached = false;
}

}  // namespace cli
