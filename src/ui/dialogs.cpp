#include "ui/dialogs.h"

#include <algorithm>

namespace ui {

float confirmationWidth(float canvasWidth) { return std::min(440.0f, canvasWidth - 32); }

std::shared_ptr<gui::PopUp> newEraseConfirmation(const std::shared_ptr<gui::Window>&, safety::Device,
                                                 std::function<void(bool)>) {
  return nullptr;
}

std::shared_ptr<gui::PopUp> newStopConfirmation(const std::shared_ptr<gui::Window>&, std::string_view,
                                                std::function<void(bool)>) {
  return nullptr;
}

}  // namespace ui
