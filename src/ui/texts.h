// The creator view's own sentences, each written once: the construction and the state
// changes both use them.
#pragma once

#include <string>

#include <fmt/format.h>

#include "safety/device.h"

namespace ui {

// Idle-state heading and intro; kBusyHeading and kBusyIntro below are their counterparts while the
// download, write and verify run.
inline constexpr const char* kHeading = "Create your installation USB";
inline constexpr const char* kIntro = "Choose a USB drive. We'll prepare it with the latest Korvale installer.";
inline constexpr const char* kBusyHeading = "Preparing your installation USB";
inline constexpr const char* kBusyIntro = "We'll download, write and verify Korvale for you.";
inline constexpr const char* kCheckingRelease = "Checking the latest release...";
inline constexpr const char* kPracticeRelease = "Practice image / No physical USB writes";
inline constexpr const char* kConnectDrive = "Connect a USB drive to get started.";
// The embedded newline splits the note into two lines.
inline constexpr const char* kSafetyNote =
    "Only the selected USB will be erased.\nYour computer's internal drives are protected.";
inline constexpr const char* kStopBeforeWriting = "You can stop before writing begins.";
inline constexpr const char* kKeepConnected = "Keep your USB connected.";
inline constexpr const char* kFooter = "Your download is checked before writing";
// Practice-mode counterpart of kFooter; kPracticeRelease is its companion release label.
inline constexpr const char* kPracticeFooter = "Practice mode. All writes use a temporary file.";
inline constexpr const char* kVerifiedEjected = "Verified and safely ejected";
inline constexpr const char* kRemoveNow = "You can remove the USB now.";

inline constexpr const char* kCreate = "Create installation USB";
inline constexpr const char* kTryAgain = "Try again";
inline constexpr const char* kCreateAnother = "Create another USB";
inline constexpr const char* kCancel = "Cancel";
inline constexpr const char* kStop = "Stop...";
inline constexpr const char* kRefresh = "Refresh";
inline constexpr const char* kScanning = "Scanning\u2026";
inline constexpr const char* kCheckingDrives = "Checking connected USB drives\u2026";
inline constexpr const char* kDriveDetails = "Drive details";
inline constexpr const char* kSkipVerification = "Skip verification";

// The drive-details lines for the drive on the tile.
inline std::string driveDetailsText(const safety::Device& drive) {
  // Yields two lines separated by a newline, Device then Serial; Path and Serial must be types fmt
  // can format, and an empty Serial leaves the second line as just "Serial ".
  return fmt::format("Device {}\nSerial {}", drive.Path, drive.Serial);
}

}  // namespace ui
