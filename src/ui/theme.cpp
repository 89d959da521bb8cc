/*
 * Supplies the application theme and three narrow overrides placed around single widgets.
 * brandTheme answers colours from brandPalette and sizes from brandSize, and gives every other
 * name to the toolkit's default theme. copyTheme, pillTheme and quietTheme each answer a few names
 * of their own and pass the rest to one shared brandTheme from brand(). copyLabel and railCopy
 * build a leading, word-wrapped label and wrap it in a copyTheme.
 */
#include "ui/theme.h"

#include "gui/container.h"
#include "ui/assets.h"
#include "ui/brand_data.h"

namespace ui {
namespace {

// One static instance, built on first call and shared by every override; brandTheme has no fields,
// so sharing it carries no state between them.
const brandTheme& brand() {
  static const brandTheme theme;
  return theme;
}

// Regular weight for everything but monospace (pill and quiet buttons).
gui::ResourcePtr regularFont(const gui::TextStyle& style) {
  // Only monospace reaches brandTheme::Font, which hands it to the default theme; any other style,
  // bold included, gets the regular brand font.
  if (style.monospace) return brand().Font(style);
  return fontRegular();
}

}  // namespace

// Masks to the low 24 bits, so a high byte is dropped: 0x12345678 becomes 0x345678.
gui::Color hexColor(std::uint32_t rgb) { return gui::Color::Hex(rgb & 0xFFFFFF); }

gui::Color appColor(const std::string& name) { return gui::AppTheme()->Color(name, gui::AppVariant()); }

gui::Color brandTheme::Color(const std::string& name, gui::Variant variant) const {
  // A name brandPalette knows wins; the dark flag is true only for kVariantDark, so every other
  // variant reads the light palette.
  if (auto rgb = brandPalette(name, variant == gui::kVariantDark)) return hexColor(*rgb);
  return gui::DefaultTheme()->Color(name, variant);
}

gui::ResourcePtr brandTheme::Font(const gui::TextStyle& style) const {
  if (style.monospace) return gui::DefaultTheme()->Font(style);
  return style.bold ? fontBold() : fontRegular();
}

gui::ResourcePtr brandTheme::Icon(const std::string& name) const { return gui::DefaultTheme()->Icon(name); }

float brandTheme::Size(const std::string& name) const {
  if (auto size = brandSize(name)) return *size;
  return gui::DefaultTheme()->Size(name);
}

gui::Color copyTheme::Color(const std::string& name, gui::Variant variant) const {
  if (name == "foreground") {
    // The rail uses fixed colours whatever the variant; on the main panel a muted foreground is
    // the brand's placeholder colour.
    if (rail) return hexColor(muted ? 0xB5C2DB : 0xFFFFFF);
    return brand().Color(muted ? "placeholder" : "foreground", variant);
  }
  return brand().Color(name, variant);
}

gui::ResourcePtr copyTheme::Font(const gui::TextStyle& style) const { return brand().Font(style); }
gui::ResourcePtr copyTheme::Icon(const std::string& name) const { return brand().Icon(name); }

float copyTheme::Size(const std::string& name) const {
  // The "text" size is the one given to the constructor, and the inner inset is removed so the
  // copy lines up with its neighbours.
  if (name == "text") return size;
  if (name == "innerPadding") return 0;
  return brand().Size(name);
}

gui::Color pillTheme::Color(const std::string& name, gui::Variant variant) const {
  // Only these two names change for danger pills; a non-danger pill answers exactly as brandTheme
  // does.
  if (danger) {
    if (name == "primary") return hexColor(0x9D3748);
    if (name == "foregroundOnPrimary") return hexColor(0xFFFFFF);
  }
  return brand().Color(name, variant);
}

gui::ResourcePtr pillTheme::Font(const gui::TextStyle& style) const { return regularFont(style); }
gui::ResourcePtr pillTheme::Icon(const std::string& name) const { return brand().Icon(name); }

float pillTheme::Size(const std::string& name) const {
  // Both radii are 24 and the inner padding is 13; every other size comes from the brand.
  if (name == "inputRadius" || name == "buttonRadius") return 24;
  if (name == "innerPadding") return 13;
  return brand().Size(name);
}

gui::Color quietTheme::Color(const std::string& name, gui::Variant variant) const {
  return brand().Color(name, variant);
}

gui::ResourcePtr quietTheme::Font(const gui::TextStyle& style) const { return regularFont(style); }
gui::ResourcePtr quietTheme::Icon(const std::string& name) const { return brand().Icon(name); }

float quietTheme::Size(const std::string& name) const {
  if (name == "text") return 12;
  if (name == "buttonRadius") return 8;
  if (name == "innerPadding") return 3;
  return brand().Size(name);
}

namespace {

std::shared_ptr<gui::Label> wrappedLabel(std::string text) {
  auto label = gui::NewLabel(std::move(text));
  label->Alignment = gui::TextAlign::Leading;
  label->Wrapping = gui::TextWrap::Word;
  // A default TextStyle goes through copyTheme::Font to brandTheme::Font, which gives the regular
  // brand font unless the style is bold or monospace.
  label->TextStyle = gui::TextStyle{};
  return label;
}

}  // namespace

copyLabelPair copyLabel(std::string text, float size, bool muted) {
  auto label = wrappedLabel(std::move(text));
  // The caller keeps the label to change its text later and places the wrapper in the layout.
  auto wrapper = gui::NewThemeOverride(label, std::make_shared<copyTheme>(size, muted, false));
  return {label, wrapper};
}

gui::CanvasObjectPtr railCopy(std::string text, float size, bool muted) {
  // Same label as copyLabel, with rail set so the foreground uses the rail's fixed colours.
  return gui::NewThemeOverride(wrappedLabel(std::move(text)), std::make_shared<copyTheme>(size, muted, true));
}

}  // namespace ui
