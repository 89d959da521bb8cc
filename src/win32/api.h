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

// Published Windows values, by their Windows names; the logic and the simulated machine
// both take them from here.

// System error codes.
inline constexpr Dword kErrorSuccess = 0;
inline constexpr Dword kErrorInvalidFunction = 1;
inline constexpr Dword kErrorFileNotFound = 2;
inline constexpr Dword kErrorAccessDenied = 5;
inline constexpr Dword kErrorInvalidHandle = 6;
inline constexpr Dword kErrorNoMoreFiles = 18;
inline constexpr Dword kErrorWriteProtect = 19;
inline constexpr Dword kErrorSectorNotFound = 27;
inline constexpr Dword kErrorGenFailure = 31;
inline constexpr Dword kErrorSharingViolation = 32;
inline constexpr Dword kErrorInvalidParameter = 87;
inline constexpr Dword kErrorCallNotImplemented = 120;
inline constexpr Dword kErrorInsufficientBuffer = 122;
inline constexpr Dword kErrorNotLocked = 158;
inline constexpr Dword kErrorMoreData = 234;
inline constexpr Dword kErrorNoMoreItems = 259;
inline constexpr Dword kErrorDeviceNotConnected = 1167;
inline constexpr Dword kErrorNotFound = 1168;
inline constexpr Dword kErrorInvalidUserBuffer = 1784;
// NTSTATUS values of NtQuerySystemInformation.
inline constexpr Dword kStatusInvalidInfoClass = 0xC0000003;
inline constexpr Dword kStatusInfoLengthMismatch = 0xC0000004;

// Control codes.
inline constexpr Dword kIoctlStorageQueryProperty = 0x2D1400;
inline constexpr Dword kIoctlStorageGetDeviceNumber = 0x2D1080;
inline constexpr Dword kIoctlStorageGetDeviceNumberEx = 0x2D1084;
inline constexpr Dword kIoctlDiskGetDriveGeometryEx = 0x700A0;
inline constexpr Dword kIoctlDiskGetDiskAttributes = 0x700F0;
inline constexpr Dword kIoctlDiskGetDriveLayoutEx = 0x70050;
inline constexpr Dword kIoctlVolumeGetVolumeDiskExtents = 0x560000;
inline constexpr Dword kFsctlLockVolume = 0x90018;
inline constexpr Dword kFsctlUnlockVolume = 0x9001C;
inline constexpr Dword kFsctlDismountVolume = 0x90020;

// Values inside the structures those calls exchange.
inline constexpr Dword kBusTypeUsb = 7;  // STORAGE_BUS_TYPE
inline constexpr Dword kBusTypeSata = 11;
inline constexpr Dword kBusTypeNvme = 17;
inline constexpr Dword kFileDeviceDisk = 7;   // DEVICE_TYPE of STORAGE_DEVICE_NUMBER
inline constexpr Dword kRemovableMedia = 11;  // MEDIA_TYPE
inline constexpr Dword kFixedMedia = 12;
inline constexpr Dword kPartitionStyleMbr = 0;
inline constexpr Dword kPartitionStyleGpt = 1;
inline constexpr Dword kPartitionStyleRaw = 2;
inline constexpr std::uint64_t kDiskAttributeReadOnly = 0x2;         // GET_DISK_ATTRIBUTES
inline constexpr std::uint64_t kGptAttributePlatformRequired = 0x1;  // GPT partition attributes
inline constexpr Dword kDevpropTypeFiletime = 0x10;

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

// GUID_DEVINTERFACE_DISK {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}.
inline constexpr Guid kGuidDevinterfaceDisk = {
    {0x07, 0x63, 0xF5, 0x53, 0xBF, 0xB6, 0xD0, 0x11, 0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
// DEVPKEY_Device_LastArrivalDate: {83DA6326-97A6-4088-9453-A1923F573B29}, 102.
inline constexpr PropertyKey kDevpkeyDeviceLastArrivalDate = {{{0x26, 0x63, 0xDA, 0x83, 0xA6, 0x97, 0x88, 0x40, 0x94,
                                                                0x53, 0xA1, 0x92, 0x3F, 0x57, 0x3B, 0x29}},
                                                              102};
// GPT partition types: EFI system, Microsoft reserved, Windows recovery, basic data.
inline constexpr Guid kPartitionSystemGuid = {
    {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11, 0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
inline constexpr Guid kPartitionMsftReservedGuid = {
    {0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D, 0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE}};
inline constexpr Guid kPartitionMsftRecoveryGuid = {
    {0xA4, 0xBB, 0x94, 0xDE, 0xD1, 0x06, 0x40, 0x4D, 0xA1, 0x6A, 0xBF, 0xD5, 0x01, 0x79, 0xD6, 0xAC}};
inline constexpr Guid kPartitionBasicDataGuid = {
    {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44, 0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};

class Api {
 public:
  virtual ~Api() = default;

  // CreateFileW(path, access, share, nullptr, disposition, flags, nullptr).
  virtual Status CreateFileW(std::u16string_view path, Dword access, Dword share, Dword disposition, Dword flags,
                             Handle* handle) = 0;
  // DeviceIoControl(handle, code, in, in size, out, out size, returned, nullptr).
  virtual Status DeviceIoControl(Handle handle, Dword code, std::span<const std::uint8_t> in,
                                 std::span<std::uint8_t> out, Dword* returned) = 0;
  // ReadFile/WriteFile(handle, buffer, size, transferred, nullptr): synchronous; with
  // FILE_FLAG_NO_BUFFERING the offset, size and buffer address must be sector-aligned.
  virtual Status ReadFile(Handle handle, std::span<std::uint8_t> buffer, Dword* read) = 0;
  virtual Status WriteFile(Handle handle, std::span<const std::uint8_t> buffer, Dword* written) = 0;
  // SetFilePointerEx(handle, distance, newPosition, method); newPosition may be null.
  virtual Status SetFilePointerEx(Handle handle, std::int64_t distance, Dword method, std::int64_t* newPosition) = 0;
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
  virtual Status NtQuerySystemInformation(Dword infoClass, std::span<std::uint8_t> buffer, Dword* returned) = 0;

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
                                                  std::span<std::uint8_t> detail, std::span<std::uint8_t> devinfo) = 0;
  // SetupDiGetDevicePropertyW(set, devinfo, &key, type, value, value size, required, 0).
  virtual Status SetupDiGetDevicePropertyW(Handle set, std::span<const std::uint8_t> devinfo, const PropertyKey& key,
                                           Dword* type, std::span<std::uint8_t> value, Dword* required) = 0;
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

// The error of a failed call: the system's text for its code; a call that failed
// without a code, or with one the system has no text for, is named instead.
base::Error Failure(Api& api, std::string_view call, Status status);

}  // namespace win32
