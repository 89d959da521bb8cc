// Button looks through the headless driver's display list: focus keeps the button's own
// fill and text colours in both variants, also inside a theme override whose "focus"
// colour is opaque.
#include <gtest/gtest.h>

#include <algorithm>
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

// The sizes of a small low-key button: a thin inner padding and small text.
class ThinPaddingTheme : public Theme {
 public:
  gui::Color Color(const std::string& name, Variant variant) const override {
    return DefaultTheme()->Color(name, variant);
  }
  ResourcePtr Font(const TextStyle& style) const override { return DefaultTheme()->Font(style); }
  ResourcePtr Icon(const std::string& name) const override { return DefaultTheme()->Icon(name); }
  float Size(const std::string& name) const override {
    if (name == "innerPadding") return 3;
    if (name == "text") return 12;
    if (name == "buttonRadius") return 8;
    return DefaultTheme()->Size(name);
  }
};

ResourcePtr DotIcon() {
  return NewStaticResource("dot.svg",
                           "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
                           "<circle cx='12' cy='12' r='9' fill='#53CCE6'/></svg>");
}

// The smallest gap between `outer` and `inner` on any of the four sides.
float Clearance(const Rect& outer, const Rect& inner) {
  return std::min({inner.pos.x - outer.pos.x, inner.pos.y - outer.pos.y,
                   outer.pos.x + outer.size.width - (inner.pos.x + inner.size.width),
                   outer.pos.y + outer.size.height - (inner.pos.y + inner.size.height)});
}

// A ring tight against the glyphs reads as a broken box around the words: it keeps clear
// of the text and icon, moving outward where the padding is thin, and focus moves nothing.
TEST(ButtonTest, FocusRingKeepsClearOfTheContentWithoutMovingIt) {
  constexpr float kClearance = 4;
  struct Case {
    const char* name;
    Importance importance;
    ThemePtr override;
    bool icon;
    bool wide;    // stretched over the row instead of its minimum width
    bool inside;  // roomy padding: the ring stays 2 units inside the edge, as it always was
  };
  const auto thin = std::make_shared<ThinPaddingTheme>();
  const std::vector<Case> cases = {
      {"medium", Importance::Medium, nullptr, false, false, true},
      {"medium with icon", Importance::Medium, nullptr, true, false, true},
      {"pill", Importance::High, std::make_shared<OpaqueFocusTheme>(false), false, true, true},
      {"thin padding", Importance::Low, thin, false, false, false},
      {"thin padding with icon", Importance::Low, thin, true, false, false},
      {"thin padding, stretched", Importance::Low, thin, false, true, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = NewHeadlessApp("test.button.ring");
    auto window = app->NewWindow("w");
    window->Resize({360, 200});
    auto button = NewButtonWithIcon("Drive details", c.icon ? DotIcon() : nullptr, [] {});
    button->Importance = c.importance;
    CanvasObjectPtr placed = button;
    if (c.override) placed = NewThemeOverride(button, c.override);
    CanvasObjectPtr row = c.wide ? placed : NewHBox({placed, NewSpacer()});
    window->SetContent(NewCustomPadded(20, 20, 20, 20, NewVBox({row, NewButton("Other", [] {})})));
    auto& driver = *app->Headless();

    // The button's own drawing: its frame, and the text and icon it must keep clear of.
    struct Drawn {
      Rect frame, text;
      std::optional<Rect> icon;
      std::optional<DrawOp> ring;
    };
    auto drawn = [&] {
      Drawn d;
      d.frame = {driver.AbsolutePositionOf(button), button->GetSize()};
      for (auto& op : driver.Capture()) {
        if (!op.source || op.source->Parent() != button) continue;
        if (op.kind == DrawOp::Kind::Text) d.text = op.rect;
        if (op.kind == DrawOp::Kind::Image) d.icon = op.rect;
      }
      d.ring = LookOf(driver, button).ring;
      return d;
    };
    const Size minSize = button->MinSize();
    const Drawn plain = drawn();
    ASSERT_FALSE(plain.ring);
    ASSERT_EQ(plain.icon.has_value(), c.icon);

    driver.Focus(button);
    const Drawn focused = drawn();
    EXPECT_EQ(button->MinSize(), minSize);
    EXPECT_EQ(focused.frame, plain.frame);
    EXPECT_EQ(focused.text, plain.text);
    EXPECT_EQ(focused.icon, plain.icon);
    ASSERT_TRUE(focused.ring);
    const DrawOp& ring = *focused.ring;
    // The stroke lies inside the ring's rectangle.
    const Rect hole{{ring.rect.pos.x + ring.strokeWidth, ring.rect.pos.y + ring.strokeWidth},
                    {ring.rect.size.width - 2 * ring.strokeWidth, ring.rect.size.height - 2 * ring.strokeWidth}};
    EXPECT_GE(Clearance(hole, focused.text), kClearance) << ring.rect.pos << " " << ring.rect.size;
    if (focused.icon) {
      EXPECT_GE(Clearance(hole, *focused.icon), kClearance);
    }
    if (c.inside) {
      EXPECT_EQ(ring.rect, (Rect{{plain.frame.pos.x + 2, plain.frame.pos.y + 2},
                                 {plain.frame.size.width - 4, plain.frame.size.height - 4}}));
    } else {
      // Outward only as far as it must: the ring stays next to the button's edge.
      EXPECT_GE(Clearance(ring.rect, plain.frame), -ring.strokeWidth);
    }
  }
}

// A disabled button must not look ready: its icon fades with its text, and comes back.
TEST(ButtonTest, ADisabledButtonsIconFades) {
  auto app = NewHeadlessApp("test.button.icon");
  auto window = app->NewWindow("w");
  window->Resize({300, 200});
  auto button = NewButtonWithIcon("Refresh", DotIcon(), [] {});
  window->SetContent(NewVBox({button}));
  auto& driver = *app->Headless();
  auto iconAlpha = [&]() -> std::optional<float> {
    for (auto& op : driver.Capture()) {
      if (op.kind == DrawOp::Kind::Image && op.source && op.source->Parent() == button) return op.alpha;
    }
    return std::nullopt;
  };
  ASSERT_EQ(iconAlpha(), 1.0f);
  Look enabled = LookOf(driver, button);
  button->Disable();
  ASSERT_TRUE(iconAlpha());
  EXPECT_LT(*iconAlpha(), 0.5f);
  EXPECT_NE(LookOf(driver, button).text, enabled.text);
  button->Enable();
  EXPECT_EQ(iconAlpha(), 1.0f);
}

}  // namespace
}  // namespace gui
