/*
 * Implements Api for a build with neither Windows nor a described machine. Every call returns
 * ERROR_CALL_NOT_IMPLEMENTED without writing its outputs, so out-parameters keep their values.
 * MessageText has text for that code only. NewUnavailable creates a fresh instance each time, and
 * the class keeps no state.
 */
#include "win32/unavailable.h"

namespace win32 {

namespace {

class Unavailable final : public Api {
 public:
  // The output handle is left as the caller passed it.
  Status CreateFileW(std::u16string_view, Dword, Dword, Dword, Dword, Handle*) override { return No(); }
  Status DeviceIoControl(Handle, Dword, std::span<const std::uint8_t>, std::span<std::uint8_t>, Dword*) override {
    return No();
  }
  Status ReadFile(Handle, std::span<std::uint8_t>, Dword*) override { return No(); }
  Status WriteFile(Handle, std::span<const std::uint8_t>, Dword*) override { return No(); }
  Status SetFilePointerEx(Handle, std::int64_t, Dword, std::int64_t*) override { return No(); }
  Status FlushFileBuffers(Handle) override { return No(); }
  Status CloseHandle(Handle) override { return No(); }
  Status FindFirstVolumeW(std::span<char16_t>, Handle*) override { return No(); }
  Status FindNextVolumeW(Handle, std::span<char16_t>) override { return No(); }
  Status FindVolumeClose(Handle) override { return No(); }
  Status GetVolumePathNamesForVolumeNameW(std::u16string_view, std::span<char16_t>, Dword*) override { return No(); }
  Status QueryDosDeviceW(std::u16string_view, std::span<char16_t>, Dword*) override { return No(); }
  Status GetWindowsDirectoryW(std::span<char16_t>, Dword*) override { return No(); }
  Status GetSystemDirectoryW(std::span<char16_t>, Dword*) override { return No(); }
  Status NtQuerySystemInformation(Dword, std::span<std::uint8_t>, Dword*) override { return No(); }
  Status SetupDiGetClassDevsExW(const Guid&, Dword, Handle*) override { return No(); }
  Status SetupDiEnumDeviceInterfaces(Handle, const Guid&, Dword, std::span<std::uint8_t>) override { return No(); }
  Status SetupDiGetDeviceInterfaceDetailW(Handle, std::span<const std::uint8_t>, std::span<std::uint8_t>,
                                          std::span<std::uint8_t>) override {
    return No();
  }
  Status SetupDiGetDevicePropertyW(Handle, std::span<const std::uint8_t>, const PropertyKey&, Dword*,
                                   std::span<std::uint8_t>, Dword*) override {
    return No();
  }
  Status SetupDiDestroyDeviceInfoList(Handle) override { return No(); }
  Status SetThreadExecutionState(Dword, Dword*) override { return No(); }
  // Only the code this class returns has text, so these failures show that text and any other code
  // falls back to the numeric message in Failure.
  std::string MessageText(Dword code) override {
    return code == kErrorCallNotImplemented ? "This function is not supported on this system." : "";
  }

 private:
  // The single failure that every call returns.
  static Status No() { return Status::Failed(kErrorCallNotImplemented); }
};

}  // namespace

// The caller owns the returned instance.
std::unique_ptr<Api> NewUnavailable() { return std::make_unique<Unavailable>(); }

}  // namespace win32
