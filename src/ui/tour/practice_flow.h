// The practice flow as a person goes through it in the real window: where to click,
// learnt from the same window laid out headlessly in this process, the clicks that
// choose the practice drive and confirm the erase, and the files the practice run leaves
// in the program's temporary folder while it lives.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "device/mock.h"
#include "gui/geometry.h"
#include "ui/practice.h"

namespace ui::tour {

// Where the flow's widgets sit in the window's canvas, state by state.
struct flowPositions {
  gui::Position tile, pickerRow, create, erase;
};
// Lays out the practice window headlessly and walks the flow to find them.
base::Result<flowPositions> practiceFlowPositions();

// The pictures chooseAndErase takes on the way, under the caller's prefix.
inline constexpr const char* kDrivePicture = "2-drive.png";
inline constexpr const char* kErasePicture = "3-erase.png";

// Chooses the one drive and confirms the erase with real clicks, with a picture of the
// chosen drive and of the erase confirmation under picturePrefix. A click that lands
// while the window is still busy does nothing, so the sequence is repeated until `began`.
bool chooseAndErase(const std::string& window, const flowPositions& at, const std::string& picturePrefix,
                    const std::function<bool()>& began);

// The entries of dir whose names start with prefix.
std::vector<std::filesystem::path> matching(const std::filesystem::path& dir, const std::string& prefix);
std::string fileText(const std::filesystem::path& path);

// The program's files in its temporary folder: the simulated drive
// (device::kSimulatedDrivePrefix) lives as long as the window, a practice image
// (ui::kPracticeImagePrefix) as long as a run.
using device::kSimulatedDrivePrefix;
using ui::kPracticeImagePrefix;

// The simulated drive file starts with the practice image, byte for byte.
bool holdsPracticeImage(const std::filesystem::path& drive);

}  // namespace ui::tour
