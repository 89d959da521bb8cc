// Small layout builders shared by the creator view and its pop-ups: fixed insets,
// fixed spacers and plain pill buttons; and the version texts shown in the rail.
#pragma once

#include <memory>
#include <string_view>

#include "gui/button.h"
#include "gui/canvas.h"
#include "gui/container.h"

namespace ui {

inline constexpr std::string_view versionText = "0.1.4";
inline constexpr std::string_view buildText = "13.1";

// `object` inside fixed insets, in the order top, bottom, left, right.
gui::ContainerPtr pad(gui::CanvasObjectPtr object, float top, float bottom, float left, float right);
// A transparent rectangle of this minimum size: a fixed spacer.
std::shared_ptr<gui::Rectangle> gap(float width, float height);
// `button` as a plain (not danger) pill.
std::shared_ptr<gui::ThemeOverride> pill(std::shared_ptr<gui::Button> button);
// `button` as a danger pill.
std::shared_ptr<gui::ThemeOverride> dangerPill(std::shared_ptr<gui::Button> button);
// `button` in the small low-key look.
std::shared_ptr<gui::ThemeOverride> quiet(std::shared_ptr<gui::Button> button);

}  // namespace ui
