#include "ui/drive_picker.h"

namespace ui {

std::shared_ptr<gui::PopUp> showDrivePicker(const std::shared_ptr<gui::Window>&, const std::shared_ptr<driveTile>&,
                                            const std::vector<safety::Device>&, const std::vector<std::string>&,
                                            const safety::Device*, std::function<void(const std::string&)>) {
  return nullptr;
}

}  // namespace ui
