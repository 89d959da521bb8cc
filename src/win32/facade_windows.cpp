// The facade on Windows: a thin pass-through to the real calls.
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/unicode.h"
#include "win32/api.h"
#include "win32/layouts.h"

namespace win32 {

namespace {

// Declared here rather than taken from headers: mingw-w64 hides some of these behind
// version macros, and they are looked up by name anyway.
struct DevPropKey {
  // Declared by hand to mirror DEVPROPKEY, so the function-pointer types below need no setupapi
  // header; a PropertyKey is converted into it field by field before each property call.
  GUID fmtid;
  DWORD pid;
};
using SetupDiGetClassDevsExWFn = HANDLE(WINAPI*)(const GUID*, const wchar_t*, HWND, DWORD, HANDLE, const wchar_t*,
                                                 void*);
using SetupDiEnumDeviceInterfacesFn = BOOL(WINAPI*)(HANDLE, void*, const GUID*, DWORD, void*);
using SetupDiGetDeviceInterfaceDetailWFn = BOOL(WINAPI*)(HANDLE, void*, void*, DWORD, DWORD*, void*);
using SetupDiGetDevicePropertyWFn = BOOL(WINAPI*)(HANDLE, void*, const DevPropKey*, DWORD*, BYTE*, DWORD, DWORD*,
                                                  DWORD);
using SetupDiDestroyDeviceInfoListFn = BOOL(WINAPI*)(HANDLE);
using NtQuerySystemInformationFn = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);

// A library loaded once, only from the system folder: the elevated worker may start from a
// folder the user can write, so a search path must never find a planted copy.
class SystemLibrary {
 public:
  // The last error is captured in the initializer right after LoadLibraryExW, because any later
  // call could overwrite it. Find can then report it for every lookup on a library that never
  // loaded.
  explicit SystemLibrary(const wchar_t* name)
      : module_(::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)),
        error_(module_ ? ERROR_SUCCESS : ::GetLastError()) {}
  // Each library is held until static destruction, so function pointers returned by Find stay
  // valid for the life of the process.
  ~SystemLibrary() {
    if (module_) ::FreeLibrary(module_);
  }
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  // The named function, or null with the loader's error in *error.
  template <typename Fn>
  Fn Find(const char* function, Dword* error) const {
    // A library that failed to load reports its stored load error on every lookup rather than
    // retrying the load.
    if (!module_) {
      *error = error_;
      return nullptr;
    }
    // GetProcAddress is called again on each lookup; only the module handle is cached.
    FARPROC proc = ::GetProcAddress(module_, function);
    if (!proc) {
      *error = ::GetLastError();
      return nullptr;
    }
    // The cast goes through void* because FARPROC and the target function-pointer type are
    // unrelated pointer types.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
  }

 private:
  HMODULE module_;
  Dword error_;
};

// A function-local static loads the library on first use. C++ makes that initialization happen
// once, even when several threads call at the same time.
const SystemLibrary& SetupApi() {
  static const SystemLibrary library(L"setupapi.dll");
  return library;
}

const SystemLibrary& NtDll() {
  static const SystemLibrary library(L"ntdll.dll");
  return library;
}

// Handle carries the raw pointer bits, so Wrap then Native gives back the same HANDLE,
// INVALID_HANDLE_VALUE included.
HANDLE Native(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle Wrap(HANDLE h) { return reinterpret_cast<Handle>(h); }

// Guid already stores the bytes in GUID memory order (Data1..Data3 little-endian), so a plain byte
// copy gives the native value; the static_assert keeps both at 16 bytes.
GUID Native(const Guid& g) {
  GUID out;
  static_assert(sizeof(out) == sizeof(g.bytes));
  std::memcpy(&out, g.bytes, sizeof(out));
  return out;
}

// An empty span becomes a null pointer, as the contract requires, rather than passing whatever
// pointer an empty span happens to hold.
template <typename T>
T* Data(std::span<T> s) {
  return s.empty() ? nullptr : s.data();
}

// Sizes above 4 GiB are clamped to MAXDWORD instead of wrapping, so the system is never told a
// length smaller than 4 GiB for a buffer that large.
DWORD Size(std::size_t n) { return n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n); }

// GetLastError is read at once, before any other call can replace it; a failure with last error 0
// still stays a failure.
Status Result(BOOL ok) { return ok ? Status::Ok() : Status::Failed(::GetLastError()); }

// A NUL-terminated copy of a counted text.
std::wstring Terminated(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// wchar_t is 16 bits on Windows, so a char16_t buffer can be handed to the W functions as is, with
// its size in characters.
wchar_t* Chars(std::span<char16_t> s) { return reinterpret_cast<wchar_t*>(Data(s)); }

class Windows final : public Api {
 public:
  // Terminated makes a NUL-terminated copy of the counted path. On failure *handle is left as the
  // caller had it.
  Status CreateFileW(std::u16string_view path, Dword access, Dword share, Dword disposition, Dword flags,
                     Handle* handle) override {
    std::wstring name = Terminated(path);
    HANDLE h = ::CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Status::Failed(::GetLastError());
    *handle = Wrap(h);
    return Status::Ok();
  }

  Status DeviceIoControl(Handle handle, Dword code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                         Dword* returned) override {
    DWORD n = 0;
    // The const_cast is needed only because DeviceIoControl takes a non-const input pointer.
    BOOL ok = ::DeviceIoControl(Native(handle), code, const_cast<std::uint8_t*>(Data(in)), Size(in.size()), Data(out),
                                Size(out.size()), &n, nullptr);
    Status status = Result(ok);
    // The byte count is passed back even when the call fails, so a caller can see how much of a
    // partial reply (for example with ERROR_MORE_DATA) was written.
    if (returned) *returned = n;
    return status;
  }

  Status ReadFile(Handle handle, std::span<std::uint8_t> buffer, Dword* read) override {
    DWORD n = 0;
    Status status = Result(::ReadFile(Native(handle), Data(buffer), Size(buffer.size()), &n, nullptr));
    if (read) *read = n;
    return status;
  }

  Status WriteFile(Handle handle, std::span<const std::uint8_t> buffer, Dword* written) override {
    DWORD n = 0;
    Status status = Result(::WriteFile(Native(handle), Data(buffer), Size(buffer.size()), &n, nullptr));
    if (written) *written = n;
    return status;
  }

  Status SetFilePointerEx(Handle handle, std::int64_t distance, Dword method, std::int64_t* newPosition) override {
    LARGE_INTEGER move{};
    move.QuadPart = distance;
    LARGE_INTEGER position{};
    // newPosition is written only on success; a null newPosition just drops the position.
    Status status = Result(::SetFilePointerEx(Native(handle), move, &position, method));
    if (status && newPosition) *newPosition = position.QuadPart;
    return status;
  }

  Status FlushFileBuffers(Handle handle) override { return Result(::FlushFileBuffers(Native(handle))); }
  Status CloseHandle(Handle handle) override { return Result(::CloseHandle(Native(handle))); }

  Status FindFirstVolumeW(std::span<char16_t> name, Handle* find) override {
    // FindFirstVolumeW signals failure with INVALID_HANDLE_VALUE, not a BOOL, so Result cannot be
    // used here.
    HANDLE h = ::FindFirstVolumeW(Chars(name), Size(name.size()));
    if (h == INVALID_HANDLE_VALUE) return Status::Failed(::GetLastError());
    *find = Wrap(h);
    return Status::Ok();
  }
  Status FindNextVolumeW(Handle find, std::span<char16_t> name) override {
    return Result(::FindNextVolumeW(Native(find), Chars(name), Size(name.size())));
  }
  Status FindVolumeClose(Handle find) override { return Result(::FindVolumeClose(Native(find))); }

  Status GetVolumePathNamesForVolumeNameW(std::u16string_view volume, std::span<char16_t> names,
                                          Dword* returned) override {
    std::wstring name = Terminated(volume);
    DWORD n = 0;
    Status status = Result(::GetVolumePathNamesForVolumeNameW(name.c_str(), Chars(names), Size(names.size()), &n));
    if (returned) *returned = n;
    return status;
  }

  Status QueryDosDeviceW(std::u16string_view device, std::span<char16_t> target, Dword* stored) override {
    std::wstring name = Terminated(device);
    // QueryDosDeviceW returns a character count, and 0 means failure; the count is still stored so
    // the caller sees the 0.
    DWORD n = ::QueryDosDeviceW(name.c_str(), Chars(target), Size(target.size()));
    Status status = n == 0 ? Status::Failed(::GetLastError()) : Status::Ok();
    if (stored) *stored = n;
    return status;
  }

  Status GetWindowsDirectoryW(std::span<char16_t> buffer, Dword* length) override {
    // Success or failure depends only on n being nonzero; telling whether the text fit (n at least
    // the buffer size) is left to the caller.
    UINT n = ::GetWindowsDirectoryW(Chars(buffer), Size(buffer.size()));
    Status status = n == 0 ? Status::Failed(::GetLastError()) : Status::Ok();
    if (length) *length = n;
    return status;
  }
  Status GetSystemDirectoryW(std::span<char16_t> buffer, Dword* length) override {
    UINT n = ::GetSystemDirectoryW(Chars(buffer), Size(buffer.size()));
    Status status = n == 0 ? Status::Failed(::GetLastError()) : Status::Ok();
    if (length) *length = n;
    return status;
  }

  Status NtQuerySystemInformation(Dword infoClass, std::span<std::uint8_t> buffer, Dword* returned) override {
    Dword error = 0;
    // ntdll.dll is loaded from the system folder only; a missing export fails the call with the
    // loader's error.
    auto fn = NtDll().Find<NtQuerySystemInformationFn>("NtQuerySystemInformation", &error);
    if (!fn) return Status::Failed(error);
    ULONG n = 0;
    LONG nt = fn(infoClass, Data(buffer), Size(buffer.size()), &n);
    if (returned) *returned = n;
    // A negative NTSTATUS is an error. The cast keeps its bit pattern, so
    // STATUS_INFO_LENGTH_MISMATCH arrives as 0xC0000004. *returned is still set, so a caller can
    // size its next buffer from it.
    return nt >= 0 ? Status::Ok() : Status::Failed(static_cast<Dword>(nt));
  }

  Status SetupDiGetClassDevsExW(const Guid& classGuid, Dword flags, Handle* set) override {
    Dword error = 0;
    auto fn = SetupApi().Find<SetupDiGetClassDevsExWFn>("SetupDiGetClassDevsExW", &error);
    if (!fn) return Status::Failed(error);
    GUID guid = Native(classGuid);
    HANDLE h = fn(&guid, nullptr, nullptr, flags, nullptr, nullptr, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Status::Failed(::GetLastError());
    *set = Wrap(h);
    return Status::Ok();
  }

  Status SetupDiEnumDeviceInterfaces(Handle set, const Guid& classGuid, Dword index,
                                     std::span<std::uint8_t> iface) override {
    // The size is checked before the raw pointer is handed over, because the system writes a whole
    // SP_DEVICE_INTERFACE_DATA there.
    if (iface.size() < SpDeviceInterfaceData::kLength) return Status::Failed(ERROR_INVALID_USER_BUFFER);
    Dword error = 0;
    auto fn = SetupApi().Find<SetupDiEnumDeviceInterfacesFn>("SetupDiEnumDeviceInterfaces", &error);
    if (!fn) return Status::Failed(error);
    GUID guid = Native(classGuid);
    return Result(fn(Native(set), nullptr, &guid, index, iface.data()));
  }

  Status SetupDiGetDeviceInterfaceDetailW(Handle set, std::span<const std::uint8_t> iface,
                                          std::span<std::uint8_t> detail, std::span<std::uint8_t> devinfo) override {
    // Shorter buffers than the structures would let the system write past them.
    if (iface.size() < SpDeviceInterfaceData::kLength ||
        (!detail.empty() && detail.size() < SpDeviceInterfaceDetailDataW::kLength) ||
        (!devinfo.empty() && devinfo.size() < SpDevinfoData::kLength)) {
      return Status::Failed(ERROR_INVALID_USER_BUFFER);
    }
    Dword error = 0;
    auto fn = SetupApi().Find<SetupDiGetDeviceInterfaceDetailWFn>("SetupDiGetDeviceInterfaceDetailW", &error);
    if (!fn) return Status::Failed(error);
    // The required-size out-parameter is passed as null, so a detail buffer that is too small
    // gives only a failure status.
    return Result(fn(Native(set), const_cast<std::uint8_t*>(iface.data()), Data(detail), Size(detail.size()), nullptr,
                     Data(devinfo)));
  }

  Status SetupDiGetDevicePropertyW(Handle set, std::span<const std::uint8_t> devinfo, const PropertyKey& key,
                                   Dword* type, std::span<std::uint8_t> value, Dword* required) override {
    if (devinfo.size() < SpDevinfoData::kLength) return Status::Failed(ERROR_INVALID_USER_BUFFER);
    Dword error = 0;
    auto fn = SetupApi().Find<SetupDiGetDevicePropertyWFn>("SetupDiGetDevicePropertyW", &error);
    if (!fn) return Status::Failed(error);
    DevPropKey native{Native(key.fmtid), key.pid};
    // type and required start from the caller's values and are written back even on failure, so a
    // caller gets the required size back with ERROR_INSUFFICIENT_BUFFER.
    DWORD t = type ? *type : 0;
    DWORD n = required ? *required : 0;
    Status status = Result(fn(Native(set), const_cast<std::uint8_t*>(devinfo.data()), &native, &t, Data(value),
                              Size(value.size()), &n, 0));
    if (type) *type = t;
    if (required) *required = n;
    return status;
  }

  Status SetupDiDestroyDeviceInfoList(Handle set) override {
    Dword error = 0;
    auto fn = SetupApi().Find<SetupDiDestroyDeviceInfoListFn>("SetupDiDestroyDeviceInfoList", &error);
    if (!fn) return Status::Failed(error);
    return Result(fn(Native(set)));
  }

  Status SetThreadExecutionState(Dword flags, Dword* previous) override {
    // SetThreadExecutionState returns the previous state, and 0 means failure; the previous state
    // is passed back either way.
    EXECUTION_STATE before = ::SetThreadExecutionState(flags);
    Status status = before == 0 ? Status::Failed(::GetLastError()) : Status::Ok();
    if (previous) *previous = before;
    return status;
  }

  std::string MessageText(Dword code) override {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the buffer argument is really a pointer to the pointer that receives
    // the system-allocated text, hence the cast of &text.
    DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0 /* LANG_NEUTRAL */, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string message;
    if (n > 0 && text) message.assign(reinterpret_cast<const char16_t*>(text), n);
    // The allocated text is freed whether or not it was copied; it is released with LocalFree.
    if (text) ::LocalFree(text);
    // System texts end with a line break: "Access is denied.\r\n" becomes "Access is denied."
    // before conversion to UTF-8.
    while (!message.empty() &&
           (message.back() == u' ' || message.back() == u'\r' || message.back() == u'\n' || message.back() == u'\t')) {
      message.pop_back();
    }
    return base::UTF16ToUTF8(message);
  }
};

}  // namespace

// One pass-through instance serves the whole process; it has no state of its own, and the
// libraries are loaded lazily by the statics above.
Api& Current() {
  static Windows api;
  return api;
}

}  // namespace win32
