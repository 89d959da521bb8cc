/*
 * Wraps objects and buttons for layout. pad and gap fix sizes, while pill, dangerPill and quiet
 * put a button under a theme override carrying pillTheme (its flag true only for dangerPill) or
 * quietTheme.
 */
#include "ui/presentation.h"

#include "ui/theme.h"

namespace ui {

gui::ContainerPtr pad(gui::CanvasObjectPtr object, float top, float bottom, float left, float right) {
  return gui::NewCustomPadded(top, bottom, left, right, std::move(object));
}

// The transparent fill draws nothing, so only its minimum size takes room in a layout.
std::shared_ptr<gui::Rectangle> gap(float width, float height) {
  auto spacer = gui::NewRectangle(gui::Color::Transparent());
  spacer->SetMinSize({width, height});
  return spacer;
}

std::shared_ptr<gui::ThemeOverride> pill(std::shared_ptr<gui::Button> button) {
  return gui::NewThemeOverride(std::move(button), std::make_shared<pillTheme>(false));
}

std::shared_ptr<gui::ThemeOverride> dangerPill(std::shared_ptr<gui::Button> button) {
  return gui::NewThemeOverride(std::move(button), std::make_shared<pillTheme>(true));
}

std::shared_ptr<gui::ThemeOverride> quiet(std::shared_ptr<gui::Button> button) {
  return gui::NewThemeOverride(std::move(button), std::make_shared<quietTheme>());
}

}  // namespace ui
