/*
 * Builds the toolkit's built-in theme from three static name tables (colour pairs, sizes and SVG
 * icons) and decides which theme applies to an object. A lookup walks from the object up its
 * parent chain to the first ThemeOverride that answers a theme, then falls back to the app
 * settings' theme, then to the built-in one. A global generation counter, bumped by ThemeChanged,
 * lets widgets notice that themes may now answer differently. Colours always use the application's
 * variant, which is dark when there is no app.
 */
#include "gui/theme.h"

#include <map>

#include "gui/app.h"
#include "gui/container.h"

namespace gui {
namespace {

// One 0xRRGGBB colour per variant; alpha applies to both and defaults to opaque. For example,
// "hover" is white on dark and black on light, each at alpha 0x18 (24 of 255), so it gives only a
// faint tint.
struct Pair {
  std::uint32_t dark;
  std::uint32_t light;
  std::uint8_t alpha = 255;
};

// A function-local static, built once on the first call; C++ makes that first initialisation
// thread-safe.
const std::map<std::string, Pair>& Palette() {
  static const std::map<std::string, Pair> p = {
      {"background", {0x1E1F24, 0xF4F5F7}},
      {"button", {0x33353D, 0xE3E5EA}},
      {"disabledButton", {0x2A2C32, 0xE9EAEE}},
      {"disabled", {0x6B6E78, 0xA6A9B1}},
      {"error", {0xF44336, 0xD32F2F}},
      {"focus", {0x2196F3, 0x2196F3, 0x66}},
      {"foreground", {0xF2F3F5, 0x1E1F24}},
      {"foregroundOnPrimary", {0xFFFFFF, 0xFFFFFF}},
      {"foregroundOnError", {0xFFFFFF, 0xFFFFFF}},
      {"foregroundOnSuccess", {0xFFFFFF, 0xFFFFFF}},
      {"foregroundOnWarning", {0x1E1F24, 0x1E1F24}},
      {"headerBackground", {0x26282E, 0xE8E9ED}},
      {"hover", {0xFFFFFF, 0x000000, 0x18}},
      {"hyperlink", {0x64B5F6, 0x1565C0}},
      {"inputBackground", {0x26282E, 0xFFFFFF}},
      {"inputBorder", {0x44474F, 0xC9CCD3}},
      {"menuBackground", {0x26282E, 0xFFFFFF}},
      {"overlayBackground", {0x26282E, 0xFFFFFF}},
      {"placeholder", {0x9A9EA8, 0x70737B}},
      {"pressed", {0xFFFFFF, 0x000000, 0x30}},
      {"primary", {0x2196F3, 0x1976D2}},
      {"scrollBar", {0xFFFFFF, 0x000000, 0x66}},
      {"selection", {0x2196F3, 0x2196F3, 0x40}},
      {"separator", {0x3A3C44, 0xD5D7DC}},
      {"shadow", {0x000000, 0x000000, 0x66}},
      {"success", {0x43A047, 0x388E3C}},
      {"warning", {0xFF9800, 0xF57C00}},
  };
  return p;
}

// Plain numbers looked up by name; a name missing here makes Size answer 0.
const std::map<std::string, float>& Sizes() {
  static const std::map<std::string, float> s = {
      {"padding", 4},
      {"innerPadding", 8},
      {"lineSpacing", 4},
      {"text", 14},
      {"headingText", 24},
      {"subHeadingText", 18},
      {"captionText", 11},
      {"iconInlineSize", 20},
      {"inputRadius", 5},
      {"inputBorder", 1},
      {"buttonRadius", 5},
      {"selectionRadius", 3},
      {"separatorThickness", 1},
      {"scrollBar", 12},
      {"scrollBarSmall", 3},
      {"menuBarHeight", 30},
  };
  return s;
}

// Wraps a path body in a 24 by 24 viewBox with one shared stroke style, so every icon draws as an
// unfilled grey outline of the same weight.
std::string Svg(const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><g fill=\"none\" stroke=\"#8a93a6\" "
         "stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">" +
         body + "</g></svg>";
}

// Built once, so every lookup of a name hands out the same shared resource; "confirm" and "check"
// use the same path.
const std::map<std::string, ResourcePtr>& Icons() {
  static const std::map<std::string, ResourcePtr> icons = {
      {"cancel", NewStaticResource("cancel.svg", Svg("<path d=\"M6 6l12 12M18 6L6 18\"/>"))},
      {"confirm", NewStaticResource("confirm.svg", Svg("<path d=\"M5 12l4.5 4.5L19 7\"/>"))},
      {"check", NewStaticResource("check.svg", Svg("<path d=\"M5 12l4.5 4.5L19 7\"/>"))},
      {"error",
       NewStaticResource("error.svg", Svg("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M12 7v6M12 16v.1\"/>"))},
      {"info",
       NewStaticResource("info.svg", Svg("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M12 11v6M12 8v.1\"/>"))},
      {"question", NewStaticResource("question.svg", Svg("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M9.5 9.5a2.5 "
                                                         "2.5 0 1 1 3.5 2.3c-.7.4-1 .9-1 1.7M12 17v.1\"/>"))},
      {"warning", NewStaticResource("warning.svg", Svg("<path d=\"M12 3l10 17H2L12 3zM12 9v4M12 16v.1\"/>"))},
      {"menuDropDown", NewStaticResource("menuDropDown.svg", Svg("<path d=\"M6 9l6 6 6-6\"/>"))},
  };
  return icons;
}

class BuiltinTheme final : public Theme {
 public:
  // An unknown name answers a default-constructed Color. Any variant other than kVariantDark takes
  // the light value: "focus" in dark gives 0x2196F3 at alpha 0x66.
  gui::Color Color(const std::string& name, Variant variant) const override {
    auto it = Palette().find(name);
    if (it == Palette().end()) return {};
    auto c = gui::Color::Hex(variant == kVariantDark ? it->second.dark : it->second.light);
    return c.WithAlpha(it->second.alpha);
  }
  // Checked in order monospace, bold, italic, so a bold italic style gets the bold font; the
  // symbol field is not read here.
  ResourcePtr Font(const TextStyle& style) const override {
    if (style.monospace) return DefaultFontMonospace();
    if (style.bold) return DefaultFontBold();
    if (style.italic) return DefaultFontItalic();
    return DefaultFontRegular();
  }
  ResourcePtr Icon(const std::string& name) const override {
    auto it = Icons().find(name);
    return it == Icons().end() ? nullptr : it->second;
  }
  float Size(const std::string& name) const override {
    auto it = Sizes().find(name);
    return it == Sizes().end() ? 0 : it->second;
  }
};

}  // namespace

namespace {
// GUI thread only, like every widget that reads it.
std::uint64_t g_themeGeneration = 1;
}  // namespace

// Only bumps the counter and asks for a frame; widgets refresh lazily when they compare their
// stamp with it.
void ThemeChanged() {
  ++g_themeGeneration;
  RequestRedraw();
}

std::uint64_t ThemeGeneration() { return g_themeGeneration; }

ThemePtr DefaultTheme() {
  // One instance for the whole process, shared by every caller.
  static ThemePtr t = std::make_shared<BuiltinTheme>();
  return t;
}

ThemePtr AppTheme() {
  App* app = App::Current();
  if (app) {
    // The settings may hold no theme; that case falls through to the default.
    if (auto t = app->Settings().Theme()) return t;
  }
  return DefaultTheme();
}

Variant AppVariant() {
  App* app = App::Current();
  return app ? app->Settings().ThemeVariant() : kVariantDark;
}

// hold keeps each parent alive while o points into it, since Parent returns an owning pointer. An
// override whose GetTheme answers null is skipped and the walk goes on upward.
ThemePtr ThemeOf(const CanvasObject* object) {
  std::shared_ptr<const CanvasObject> hold;
  for (const CanvasObject* o = object; o;) {
    if (auto* override = dynamic_cast<const ThemeOverride*>(o)) {
      if (auto t = override->GetTheme()) return t;
    }
    hold = o->Parent();
    o = hold.get();
  }
  return AppTheme();
}

// The variant is the application's even inside an override.
gui::Color ThemeColor(const CanvasObject* object, const std::string& name) {
  return ThemeOf(object)->Color(name, AppVariant());
}

float ThemeSize(const CanvasObject* object, const std::string& name) { return ThemeOf(object)->Size(name); }

}  // namespace gui
