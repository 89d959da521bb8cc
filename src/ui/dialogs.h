// The erase and stop confirmations: modal pop-ups built hidden, answering once through
// a callback after they have hidden themselves.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "gui/popup.h"
#include "gui/window.h"
#include "safety/device.h"

namespace ui {

// onChoice(true): "Erase and create USB"; onChoice(false): "Go back".
std::shared_ptr<gui::PopUp> newEraseConfirmation(const std::shared_ptr<gui::Window>& window, safety::Device drive,
                                                 std::function<void(bool)> onChoice);

// Worded for `stage`. onChoice(true): stop; onChoice(false): keep going. A caller that
// hides it itself gets no answer.
std::shared_ptr<gui::PopUp> newStopConfirmation(const std::shared_ptr<gui::Window>& window, std::string_view stage,
                                                std::function<void(bool)> onChoice);

// min(440, canvas width - 32).
float confirmationWidth(float canvasWidth);

}  // namespace ui
