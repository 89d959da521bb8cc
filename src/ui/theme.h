// The creator window's look: the application theme ui::brandTheme (dark and light
// palettes, DM Sans, the brand's sizes), the three overrides wrapped around single
// labels and buttons, and the word-wrapped label factories built on them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/label.h"
#include "gui/theme.h"

namespace ui {

// Opaque colour from a 24-bit 0xRRGGBB number.
gui::Color hexColor(std::uint32_t rgb);

// The application theme's colour of that name in the application's current variant.
gui::Color appColor(const std::string& name);

// The application theme; names it does not answer go to the toolkit's default theme.
class brandTheme final : public gui::Theme {
 public:
  gui::Color Color(const std::string& name, gui::Variant variant) const override;
  gui::ResourcePtr Font(const gui::TextStyle& style) const override;
  gui::ResourcePtr Icon(const std::string& name) const override;
  float Size(const std::string& name) const override;
};

// Body copy: its own text size, no inner inset, and a muted or rail foreground.
class copyTheme final : public gui::Theme {
 public:
  copyTheme(float size, bool muted, bool rail) : size(size), muted(muted), rail(rail) {}

  gui::Color Color(const std::string& name, gui::Variant variant) const override;
  gui::ResourcePtr Font(const gui::TextStyle& style) const override;
  gui::ResourcePtr Icon(const std::string& name) const override;
  float Size(const std::string& name) const override;

  float size;
  bool muted;
  bool rail;
};

// Round pill buttons in the regular weight; danger pills are wine red.
class pillTheme final : public gui::Theme {
 public:
  explicit pillTheme(bool danger) : danger(danger) {}

  gui::Color Color(const std::string& name, gui::Variant variant) const override;
  gui::ResourcePtr Font(const gui::TextStyle& style) const override;
  gui::ResourcePtr Icon(const std::string& name) const override;
  float Size(const std::string& name) const override;

  bool danger;
};

// Small low-key buttons in the regular weight.
class quietTheme final : public gui::Theme {
 public:
  gui::Color Color(const std::string& name, gui::Variant variant) const override;
  gui::ResourcePtr Font(const gui::TextStyle& style) const override;
  gui::ResourcePtr Icon(const std::string& name) const override;
  float Size(const std::string& name) const override;
};

// A label and the object to place for it (the label inside its theme override).
struct copyLabelPair {
  std::shared_ptr<gui::Label> label;
  gui::CanvasObjectPtr wrapper;
};

// Leading, word-wrapped copy of the given size, muted or not, on the main panel.
copyLabelPair copyLabel(std::string text, float size, bool muted);
// The same copy in the rail colours; only the wrapper is returned.
gui::CanvasObjectPtr railCopy(std::string text, float size, bool muted);

}  // namespace ui
