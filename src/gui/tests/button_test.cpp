// Button looks through the headless driver's display list: focus keeps the button's own
// fill and text colours in both variants, also inside a theme override whose "focus"
// colour is opaque.
#include <gtest/gtest.h>

#include <optional>

#include "gui/app.h"
#include "gui/button.h"
#include "gui/canvas.h"
#include "gui/container.h"
#include "gui/headless.h"
#include "gui/window.h"

namespace gui {
namespace {

// Answers "focus" opaque and gives the primary button its own colours, as a brand theme
// with pill overrides does.
class OpaqueFocusTheme : public Theme {
 public:
  explicit OpaqueFocusTheme(bool danger) : danger_(danger) {}
  gui::Color Color(const std::string& name, Variant variant) const override {
    bool dark = variant == kVariantDark;
    if (name == "focus") return gui::Color::Hex(dark ? 0x213541 : 0xEDF7FA);
    if (name == "primary") return gui::Color::Hex(danger_ ? 0x9D3748 : (dark ? 0x53CCE6 : 0x00002E));
    if (name == "foregroundOnPrimary") return gui::Color::Hex(danger_ || !dark ? 0xFFFFFF : 0x00002E);
    return DefaultTheme()->Color(name, variant);
  }
  ResourcePtr Font(const TextStyle& style) const override { return DefaultTheme()->Font(style); }
  ResourcePtr Icon(const std::string& name) const override { return DefaultTheme()->Icon(name); }
  float Size(const std::string& name) const override {
    return name == "buttonRadius" ? 24 : DefaultTheme()->Size(name);
  }

 private:
  bool danger_;
};

struct Look {
  gui::Color fill;
  gui::Color text;
  std::optional<DrawOp> ring;  // a stroked outline without fill
};

Look LookOf(HeadlessDriver& driver, const std::shared_ptr<Button>& button) {
  Look look;
  bool sawFill = false;
  for (auto& op : driver.Capture()) {
    if (!op.source || op.source->Parent() != button) continue;
    if (op.kind == DrawOp::Kind::Text) look.text = op.fill;
    if (op.kind != DrawOp::Kind::Rectangle) continue;
    if (!sawFill) {
      look.fill = op.fill;
      sawFill = true;
    } else if (op.strokeWidth > 0 && op.fill.a == 0) {
      look.ring = op;
    }
  }
  return look;
}

TEST(ButtonTest, FocusKeepsTheButtonsOwnColoursAndDrawsARing) {
  struct Case {
    const char* name;
    Importance importance;
    // Null: the application theme; else an override around the button.
    ThemePtr override;
  };
  std::vector<Case> cases = {
      {"medium", Importance::Medium, nullptr},
      {"high", Importance::High, nullptr},
      {"danger", Importance::Danger, nullptr},
      {"pill", Importance::High, std::make_shared<OpaqueFocusTheme>(false)},
      {"danger pill", Importance::High, std::make_shared<OpaqueFocusTheme>(true)},
  };
  for (Variant variant : {kVariantDark, kVariantLight}) {
    for (auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (variant == kVariantDark ? " dark" : " light"));
      auto app = NewHeadlessApp("test.button.focus");
      app->Settings().SetThemeVariant(variant);
      auto window = app->NewWindow("w");
      window->Resize({300, 200});
      auto button = NewButton("Create installation USB", [] {});
      button->Importance = c.importance;
      auto other = NewButton("Other", [] {});
      CanvasObjectPtr placed = button;
      if (c.override) placed = NewThemeOverride(button, c.override);
      window->SetContent(NewVBox({placed, other}));
      auto& driver = *app->Headless();

      Look plain = LookOf(driver, button);
      ASSERT_GT(plain.fill.a, 0);
      EXPECT_FALSE(plain.ring);

      driver.Focus(button);
      Look focused = LookOf(driver, button);
      EXPECT_EQ(focused.fill, plain.fill);
      EXPECT_EQ(focused.text, plain.text);
      ASSERT_TRUE(focused.ring);
      EXPECT_EQ(focused.ring->stroke, plain.text);
      EXPECT_NE(focused.ring->stroke, plain.fill);

      // A click leaves the button focused; once the press look has passed it looks as before.
      driver.Focus(other);
      driver.Tap(button);
      driver.Advance(std::chrono::milliseconds(500));
      ASSERT_EQ(driver.Focused(), button);
      Look clicked = LookOf(driver, button);
      EXPECT_EQ(clicked.fill, plain.fill);
      EXPECT_EQ(clicked.text, plain.text);

      driver.Focus(other);
      EXPECT_FALSE(LookOf(driver, button).ring);
    }
  }
}

}  // namespace
}  // namespace gui
