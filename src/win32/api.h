// The narrow facade through which the Windows back end and the sleep hold reach the
// system. Each call mirrors one Win32 call; structures travel as byte buffers that the
// logic reads at their published offsets, so the same parsing runs against Windows and
// against the simulated machine used on other systems.
//
// Contract for the real pass-through (facade_windows.cpp), call by call:
// - Every call returns a Status: ok when the Win32 call reported success, otherwise
//   failed with GetLastError() read immediately after the call. A failure whose last
//   error is 0 stays a failure (Status::Failed(0)); the logic names the call then.
// - Handle is the HANDLE/HDEVINFO value cast with reinterpret_cast<std::uintptr_t>.
//   On failure the out-handle is left untouched. Text is UTF-16 without a terminator in
//   std::u16string_view arguments (the facade adds the NUL); output text buffers are
//   spans of char16_t passed with their size in characters.
// - An empty input or output span is passed as a null pointer with length 0.
// - setupapi.dll and ntdll.dll are loaded once, only from the system folder
//   (LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)), and the SetupDi and
//   Nt functions are looked up by name with GetProcAddress; a library or function that
//   cannot be found makes that call fail with the loader's last error. Kernel32 calls
//   (SetThreadExecutionState included) may be linked directly.
// - The elevated worker may start from a folder the user can write, so nothing else
//   may be loaded by a search path either.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace win32 {

using Dword = std::uint32_t;
using Handle = std::uintptr_t;  // HANDLE, HDEVINFO or a volume search handle

// Outcome of one call: ok, or failed with the thread's last error (which may be 0).
struct Status {
  bool ok = true;
  Dword error = 0;
  static Status Ok() { return {}; }
  static Status Failed(Dword error) { return {false, error}; }
  explicit operator bool() const { return ok; }
};

// A GUID as its 16 stored bytes (Data1..Data3 little-endian, Data4 as is).
struct Guid {
  std::uint8_t bytes[16] = {};
  bool operator==(const Guid&) const = default;
};

// DEVPROPKEY: fmtid then pid.
struct PropertyKey {
  Guid fmtid;
  Dword pid = 0;
};

// Values the logic passes and checks, by Windows name.
inline constexpr Dword kErrorSuccess = 0;
inline constexpr Dword kErrorAccessDenied = 5;
inline constexpr Dword kErrorInvalidHandle = 6;
inline constexpr Dword kErrorNoMoreFiles = 18;
inline constexpr Dword kErrorWriteProtect = 19;
inline constexpr Dword kErrorSharingViolation = 32;
inline constexpr Dword kErrorInvalidParameter = 87;
inline constexpr Dword kErrorCallNotImplemented = 120;
inline constexpr Dword kErrorInsufficientBuffer = 122;
inline constexpr Dword kErrorNoMoreItems = 259;
inline constexpr Dword kErrorFileNotFound = 2;
inline constexpr Dword kErrorDeviceNotConnected = 1167;

inline constexpr Dword kGenericRead = 0x80000000;
inline constexpr Dword kGenericWrite = 0x40000000;
inline constexpr Dword kFileShareRead = 1;
inline constexpr Dword kFileShareWrite = 2;
inline constexpr Dword kOpenExisting = 3;
inline constexpr Dword kFileFlagWriteThrough = 0x80000000;
inline constexpr Dword kFileFlagNoBuffering = 0x20000000;
inline constexpr Dword kFileBegin = 0;

inline constexpr Dword kDigcfPresent = 0x2;
inline constexpr Dword kDigcfDeviceInterface = 0x10;
inline constexpr Dword kSystemPageFileInformation = 18;

inline constexpr Dword kEsContinuous = 0x80000000;
inline constexpr Dword kEsSystemRequired = 0x1;

class Api {
 public:
  virtual ~Api() = default;

  // CreateFileW(path, access, share, nullptr, disposition, flags, nullptr).
  virtual Status CreateFileW(std::u16string_view path, Dword access, Dword share, Dword disposition,
                             Dword flags, Handle* handle) = 0;
  // DeviceIoControl(handle, code, in, in size, out, out size, returned, nullptr).
  virtual Status DeviceIoControl(Handle handle, Dword code, std::span<const std::uint8_t> in,
                                 std::span<std::uint8_t> out, Dword* returned) = 0;
  // ReadFile/WriteFile(handle, buffer, size, transferred, nullptr): synchronous; with
  // FILE_FLAG_NO_BUFFERING the offset, size and buffer address must be sector-aligned.
  virtual Status ReadFile(Handle handle, std::span<std::uint8_t> buffer, Dword* read) = 0;
  virtual Status WriteFile(Handle handle, std::span<const std::uint8_t> buffer, Dword* written) = 0;
  // SetFilePointerEx(handle, distance, newPosition, method); newPosition may be null.
  virtual Status SetFilePointerEx(Handle handle, std::int64_t distance, Dword method,
                                  std::int64_t* newPosition) = 0;
  virtual Status FlushFileBuffers(Handle handle) = 0;
  virtual Status CloseHandle(Handle handle) = 0;

  // FindFirstVolumeW(name, size): on success *find is the search handle and name holds
  // the NUL-terminated volume GUID path with its trailing backslash.
  virtual Status FindFirstVolumeW(std::span<char16_t> name, Handle* find) = 0;
  // FindNextVolumeW(find, name, size); the end is a failure with ERROR_NO_MORE_FILES.
  virtual Status FindNextVolumeW(Handle find, std::span<char16_t> name) = 0;
  virtual Status FindVolumeClose(Handle find) = 0;
  // GetVolumePathNamesForVolumeNameW(volume, names, size, returned): names is a list of
  // NUL-terminated texts ended by an empty one; *returned is the length in characters.
  virtual Status GetVolumePathNamesForVolumeNameW(std::u16string_view volume, std::span<char16_t> names,
                                                  Dword* returned) = 0;
  // QueryDosDeviceW(device, target, size): the return value (characters stored, 0 means
  // failure) goes to *stored.
  virtual Status QueryDosDeviceW(std::u16string_view device, std::span<char16_t> target, Dword* stored) = 0;
  // GetWindowsDirectoryW/GetSystemDirectoryW(buffer, size): the return value goes to
  // *length; 0 is a failure; a value of at least the buffer size means it did not fit.
  virtual Status GetWindowsDirectoryW(std::span<char16_t> buffer, Dword* length) = 0;
  virtual Status GetSystemDirectoryW(std::span<char16_t> buffer, Dword* length) = 0;

  // NtQuerySystemInformation(class, buffer, size, returned) from ntdll.dll: ok when the
  // NTSTATUS is a success (>= 0); otherwise Failed(the NTSTATUS value as unsigned).
  // Pointers inside the reply are real addresses inside `buffer`.
  virtual Status NtQuerySystemInformation(Dword infoClass, std::span<std::uint8_t> buffer,
                                          Dword* returned) = 0;

  // SetupDiGetClassDevsExW(&classGuid, nullptr, nullptr, flags, nullptr, nullptr,
  // nullptr); INVALID_HANDLE_VALUE is a failure.
  virtual Status SetupDiGetClassDevsExW(const Guid& classGuid, Dword flags, Handle* set) = 0;
  // SetupDiEnumDeviceInterfaces(set, nullptr, &classGuid, index, iface): iface is an
  // SP_DEVICE_INTERFACE_DATA (32 bytes, cbSize set by the caller).
  virtual Status SetupDiEnumDeviceInterfaces(Handle set, const Guid& classGuid, Dword index,
                                             std::span<std::uint8_t> iface) = 0;
  // SetupDiGetDeviceInterfaceDetailW(set, iface, detail, detail size, nullptr, devinfo):
  // detail is an SP_DEVICE_INTERFACE_DETAIL_DATA_W buffer (cbSize 8 set by the caller,
  // which also aligns it to 8), devinfo an SP_DEVINFO_DATA (32 bytes, cbSize set).
  virtual Status SetupDiGetDeviceInterfaceDetailW(Handle set, std::span<const std::uint8_t> iface,
                                                  std::span<std::uint8_t> detail,
                                                  std::span<std::uint8_t> devinfo) = 0;
  // SetupDiGetDevicePropertyW(set, devinfo, &key, type, value, value size, required, 0).
  virtual Status SetupDiGetDevicePropertyW(Handle set, std::span<const std::uint8_t> devinfo,
                                           const PropertyKey& key, Dword* type, std::span<std::uint8_t> value,
                                           Dword* required) = 0;
  virtual Status SetupDiDestroyDeviceInfoList(Handle set) = 0;

  // SetThreadExecutionState(flags): the previous state goes to *previous; 0 is a failure.
  virtual Status SetThreadExecutionState(Dword flags, Dword* previous) = 0;

  // FormatMessageW(FROM_SYSTEM | IGNORE_INSERTS, code, LANG_NEUTRAL) as UTF-8 without
  // trailing white space; empty when the system has no text for the code.
  virtual std::string MessageText(Dword code) = 0;
};

// The process's facade: the real system on Windows; elsewhere the simulated machine
// described by the JSON file named in TARLUME_SIMULATED_WINDOWS, or, without it, a
// machine on which every call fails with ERROR_CALL_NOT_IMPLEMENTED.
Api& Current();

// UTF-8 to UTF-16; false for an embedded NUL or invalid UTF-8.
bool ToUtf16(std::string_view text, std::u16string& out);
// The error of a failed call: the system's text for its code; a call that failed
// without a code, or with one the system has no text for, is named instead.
base::Error Failure(Api& api, std::string_view call, Status status);

// UTF-16 up to the first NUL (or the end) as UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);

}  // namespace win32
