// The drive picker: a non-modal list of the eligible drives just below (or above) the
// main drive tile; a tap on a row hides it and reports that row's drive label.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/popup.h"
#include "gui/window.h"
#include "safety/device.h"
#include "ui/drive_tile.h"

namespace ui {

// `labels` holds one drive label per drive, in the same order. `current` (may be null)
// marks the row whose Path and Identity equal it. Shown at once.
std::shared_ptr<gui::PopUp> showDrivePicker(const std::shared_ptr<gui::Window>& window,
                                            const std::shared_ptr<driveTile>& anchor,
                                            const std::vector<safety::Device>& drives,
                                            const std::vector<std::string>& labels, const safety::Device* current,
                                            std::function<void(const std::string&)> onSelect);

}  // namespace ui
