// Themes answer colours, fonts, icons and sizes by name at drawing time. A theme
// override (see container.h) applies another theme to one object and its insides;
// everything else uses the application's theme from its settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/geometry.h"
#include "gui/resource.h"

namespace gui {

class CanvasObject;

// 0 is dark; every other value is treated as light.
using Variant = int;
inline constexpr Variant kVariantDark = 0;
inline constexpr Variant kVariantLight = 1;

struct TextStyle {
  bool bold = false;
  bool italic = false;
  bool monospace = false;
  bool symbol = false;
  bool operator==(const TextStyle&) const = default;
};

class Theme {
 public:
  virtual ~Theme() = default;
  // Unknown names answer a transparent colour.
  virtual gui::Color Color(const std::string& name, Variant variant) const = 0;
  virtual ResourcePtr Font(const TextStyle& style) const = 0;
  // Unknown names answer nullptr.
  virtual ResourcePtr Icon(const std::string& name) const = 0;
  // Unknown names answer 0.
  virtual float Size(const std::string& name) const = 0;
};

using ThemePtr = std::shared_ptr<const Theme>;

// The toolkit's own theme: every name the toolkit's widgets use. Colour names:
// background, button, disabledButton, disabled, error, focus, foreground,
// foregroundOnPrimary, foregroundOnError, headerBackground, hover, hyperlink,
// inputBackground, inputBorder, menuBackground, overlayBackground, placeholder,
// pressed, primary, scrollBar, selection, separator, shadow, success, warning.
// Size names: padding, innerPadding, lineSpacing, text, headingText,
// subHeadingText, captionText, iconInlineSize, inputRadius, inputBorder,
// buttonRadius, selectionRadius, separatorThickness, scrollBar, scrollBarSmall.
// Icon names: cancel, confirm, error, info, question, warning, menuDropDown,
// check.
ThemePtr DefaultTheme();

// The theme that applies to `object`: the nearest enclosing override, else the
// application theme (the default theme when there is no application).
ThemePtr ThemeOf(const CanvasObject* object);
// The application's theme and variant (default theme and dark without an app).
ThemePtr AppTheme();
Variant AppVariant();

// Tells the toolkit that themes may answer differently now: every widget refreshes its
// drawing before the next frame. Changing the application's theme or variant, or an
// override's theme, calls it.
void ThemeChanged();
// Counts ThemeChanged calls; widgets compare it with the count at their last refresh.
std::uint64_t ThemeGeneration();

// Shorthands for lookups in ThemeOf(object) with the application's variant.
gui::Color ThemeColor(const CanvasObject* object, const std::string& name);
float ThemeSize(const CanvasObject* object, const std::string& name);

}  // namespace gui
