// Themes: the default theme covers the names widgets ask for, overrides apply to what
// they wrap (the innermost one wins), and everything else keeps the application theme.
#include <gtest/gtest.h>

#include "gui/app.h"
#include "gui/button.h"
#include "gui/canvas.h"
#include "gui/container.h"
#include "gui/fonts.h"
#include "gui/headless.h"
#include "gui/label.h"
#include "gui/popup.h"
#include "gui/separator.h"
#include "gui/window.h"

namespace gui {
namespace {

// Answers a few names itself and passes the rest on, like the application's themes do.
class TestTheme : public Theme {
 public:
  // Each TestTheme answers from its own maps first and asks next_ for everything else, so chained
  // instances form an override stack. next_ must not be null: Color and Size use it for any name
  // missing from the maps, and Font and Icon always do.
  TestTheme(ThemePtr next, std::map<std::string, gui::Color> colors, std::map<std::string, float> sizes)
      : next_(std::move(next)), colors_(std::move(colors)), sizes_(std::move(sizes)) {}
  // A name found in colors_ gives the same colour in both variants; otherwise the variant v is
  // passed on unchanged.
  gui::Color Color(const std::string& name, Variant v) const override {
    auto it = colors_.find(name);
    return it != colors_.end() ? it->second : next_->Color(name, v);
  }
  ResourcePtr Font(const TextStyle& s) const override { return next_->Font(s); }
  ResourcePtr Icon(const std::string& n) const override { return next_->Icon(n); }
  float Size(const std::string& name) const override {
    auto it = sizes_.find(name);
    return it != sizes_.end() ? it->second : next_->Size(name);
  }

 private:
  // Several TestThemes may share one parent here, as outer and appTheme both do in the tests
  // below.
  ThemePtr next_;
  std::map<std::string, gui::Color> colors_;
  std::map<std::string, float> sizes_;
};

// Each colour name must come back with a nonzero alpha in both variants; an unanswered name gives
// a default-constructed Color, as the tarlumeAccent check shows.
TEST(ThemeTest, DefaultThemeAnswersEveryNameTheWidgetsUse) {
  auto theme = DefaultTheme();
  for (auto* name : {"background",      "button",
                     "disabledButton",  "disabled",
                     "error",           "focus",
                     "foreground",      "foregroundOnPrimary",
                     "hover",           "hyperlink",
                     "inputBackground", "inputBorder",
                     "menuBackground",  "overlayBackground",
                     "placeholder",     "pressed",
                     "primary",         "scrollBar",
                     "selection",       "separator",
                     "shadow",          "success",
                     "warning"}) {
    for (Variant v : {kVariantDark, kVariantLight}) EXPECT_GT(theme->Color(name, v).a, 0) << name;
  }
  EXPECT_NE(theme->Color("foreground", kVariantDark), theme->Color("foreground", kVariantLight));
  EXPECT_EQ(theme->Color("tarlumeAccent", kVariantDark), gui::Color{});
  for (auto* name : {"padding", "innerPadding", "text", "headingText", "subHeadingText", "captionText",
                     "iconInlineSize", "inputRadius", "inputBorder", "buttonRadius", "selectionRadius",
                     "separatorThickness", "scrollBar", "scrollBarSmall", "lineSpacing"}) {
    EXPECT_GT(theme->Size(name), 0) << name;
  }
  // A font request with both bold and monospace set resolves to the monospace font, and a symbol
  // request to the regular one.
  EXPECT_EQ(theme->Font({.bold = true}), DefaultFontBold());
  EXPECT_EQ(theme->Font({.bold = true, .monospace = true}), DefaultFontMonospace());
  EXPECT_EQ(theme->Font({.symbol = true}), DefaultFontRegular());
  EXPECT_NE(theme->Icon("menuDropDown"), nullptr);
  // An unknown icon name gives a null resource rather than a placeholder.
  EXPECT_EQ(theme->Icon("no such icon"), nullptr);
}

// The chain built here is inner, then outer, then appTheme, then DefaultTheme: every name falls
// through until one of them answers it.
TEST(ThemeTest, OverridesApplyInsideOnlyAndTheInnermostWins) {
  auto app = NewHeadlessApp("test.theme");
  auto appTheme = std::make_shared<TestTheme>(DefaultTheme(),
                                              std::map<std::string, gui::Color>{{"foreground", Color::Hex(0x010101)},
                                                                                {"primary", Color::Hex(0x020202)}},
                                              std::map<std::string, float>{{"text", 10}});
  app->Settings().SetTheme(appTheme);
  auto outer =
      std::make_shared<TestTheme>(appTheme, std::map<std::string, gui::Color>{{"foreground", Color::Hex(0x111111)}},
                                  std::map<std::string, float>{{"text", 20}, {"innerPadding", 0}});
  auto inner =
      std::make_shared<TestTheme>(outer, std::map<std::string, gui::Color>{{"foreground", Color::Hex(0x222222)}},
                                  std::map<std::string, float>{});

  auto plain = NewLabel("plain");
  auto wrapped = NewLabel("wrapped");
  auto nested = NewLabel("nested");
  auto button = NewButton("high", nullptr);
  button->Importance = Importance::High;
  auto window = app->NewWindow("w");
  // plain sits outside any override; wrapped and button sit inside outer, and nested inside inner,
  // which is itself inside outer's box.
  window->SetContent(
      NewVBox({plain, NewThemeOverride(NewVBox({wrapped, NewThemeOverride(nested, inner), button}), outer)}));
  window->Resize({300, 300});

  // ThemeOf gives the nearest enclosing theme: the application theme when no override wraps the
  // widget.
  EXPECT_EQ(ThemeOf(plain.get()), appTheme);
  EXPECT_EQ(ThemeOf(wrapped.get()), outer);
  EXPECT_EQ(ThemeOf(nested.get()), inner);

  std::map<std::string, DrawOp> texts;
  // Text ops are keyed by their string; a later op with the same text replaces an earlier one, and
  // a missing key yields a default DrawOp, so the checks below fail.
  for (auto& op : app->Headless()->Capture()) {
    if (op.kind == DrawOp::Kind::Text) texts[op.text] = op;
  }
  EXPECT_EQ(texts["plain"].fill, Color::Hex(0x010101));
  EXPECT_EQ(texts["plain"].textSize, 10);
  EXPECT_EQ(texts["wrapped"].fill, Color::Hex(0x111111));
  EXPECT_EQ(texts["wrapped"].textSize, 20);
  // The inner override passes "text" on to the outer one.
  EXPECT_EQ(texts["nested"].fill, Color::Hex(0x222222));
  EXPECT_EQ(texts["nested"].textSize, 20);
  // "innerPadding" 0 puts the text flush with the label's edge.
  EXPECT_EQ(texts["wrapped"].rect.pos.x, app->Headless()->AbsolutePositionOf(wrapped).x);
  // Names the overrides do not answer come from the application theme.
  EXPECT_EQ(texts["high"].textSize, 20);
  // The high-importance button is expected to draw with "primary", which neither override answers,
  // so 0x020202 can only come from appTheme; every op is scanned because the search does not check
  // the op's kind.
  bool primary = false;
  for (auto& op : app->Headless()->Capture()) primary = primary || op.fill == Color::Hex(0x020202);
  EXPECT_TRUE(primary);
}

// After the variant changes, the label is refreshed and the last text op's fill is compared with
// the default theme's light foreground.
TEST(ThemeTest, VariantComesFromSettings) {
  auto app = NewHeadlessApp("test.variant");
  auto label = NewLabel("x");
  auto window = app->NewWindow("w");
  window->SetContent(label);
  app->Settings().SetThemeVariant(kVariantLight);
  label->Refresh();
  // Stays default-constructed if no text op is captured, which makes the comparison below fail.
  gui::Color fill;
  for (auto& op : app->Headless()->Capture()) {
    if (op.kind == DrawOp::Kind::Text) fill = op.fill;
  }
  EXPECT_EQ(fill, DefaultTheme()->Color("foreground", kVariantLight));
  EXPECT_EQ(AppVariant(), kVariantLight);
}

// A custom widget that asks the theme for its colour when it refreshes, as the
// application's tiles and steps do.
class Swatch : public Widget {
 public:
  std::unique_ptr<WidgetRenderer> CreateRenderer() override {
    class R : public SimpleRenderer {
     public:
      // R keeps a reference to its Swatch, so the renderer must not outlive the widget that
      // created it.
      explicit R(Swatch& s) : SimpleRenderer({std::make_shared<Rectangle>()}), s_(s) {}
      void Refresh() override {
        // The colour is looked up each time Refresh runs, so a changed theme or variant shows only
        // once the renderer is refreshed again.
        std::static_pointer_cast<Rectangle>(objects_[0])->FillColor = ThemeColor(&s_, "primary");
      }

     private:
      Swatch& s_;
    };
    return std::make_unique<R>(*this);
  }
};

// After a change of variant or theme, everything on screen (pop-ups too, and what was
// hidden at the change) is drawn in the new colours without anyone refreshing it.
TEST(ThemeTest, ThemeAndVariantChangesRecolourEverythingOnScreen) {
  // change alters the theme or variant; expected gives the colour each widget should then draw for
  // a theme name.
  struct Case {
    const char* name;
    std::function<void(App&, ThemeOverride&)> change;
    std::function<gui::Color(const std::string&)> expected;
  };
  // other answers all five names the test checks, with values distinct from each other and from
  // the default theme.
  auto other =
      std::make_shared<TestTheme>(DefaultTheme(),
                                  std::map<std::string, gui::Color>{{"button", Color::Hex(0x010101)},
                                                                    {"separator", Color::Hex(0x020202)},
                                                                    {"overlayBackground", Color::Hex(0x030303)},
                                                                    {"primary", Color::Hex(0x040404)},
                                                                    {"foreground", Color::Hex(0x050505)}},
                                  std::map<std::string, float>{});
  auto light = [](const std::string& name) { return DefaultTheme()->Color(name, kVariantLight); };
  // other answers these names from its map, which ignores the variant, so reading it with
  // kVariantDark gives the same colours either way.
  auto fromOther = [other](const std::string& name) { return other->Color(name, kVariantDark); };
  std::vector<Case> cases = {
      {"variant", [](App& app, ThemeOverride&) { app.Settings().SetThemeVariant(kVariantLight); }, light},
      {"application theme", [other](App& app, ThemeOverride&) { app.Settings().SetTheme(other); }, fromOther},
      {"override theme", [other](App&, ThemeOverride& o) { o.SetTheme(other); }, fromOther},
  };
  // A fresh headless app per case keeps one case's theme or variant change from carrying into the
  // next.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto app = NewHeadlessApp("test.recolour");
    auto window = app->NewWindow("w");
    window->Resize({400, 300});
    auto button = NewButton("Refresh", [] {});
    auto separator = NewSeparator();
    auto swatch = std::make_shared<Swatch>();
    auto label = NewLabel("Choose a USB drive");
    auto hidden = NewButton("Later", [] {});
    auto hiddenBox = NewVBox({hidden});
    // The override starts with a null theme; only the override case gives it one through SetTheme.
    auto override = NewThemeOverride(NewVBox({button, separator, swatch, label, hiddenBox}), nullptr);
    window->SetContent(override);
    auto popUp = NewPopUp(NewLabel("menu"), window);
    popUp->ShowAtPosition({200, 200});
    // The first capture draws everything in the old colours; hiddenBox is then hidden and captured
    // again, so it is off screen when the change happens.
    app->Headless()->Capture();
    hiddenBox->Hide();
    app->Headless()->Capture();

    // Nothing is refreshed between the change and the capture below; hiddenBox is shown again so
    // its button must pick up colours it missed while hidden.
    c.change(*app, *override);
    hiddenBox->Show();
    // The first colour each object draws itself with.
    std::map<const CanvasObject*, gui::Color> drawn;
    // Each op is credited to its source's parent, the widget that drew it; ops with no source are
    // skipped, and only the first op per widget is kept.
    for (auto& op : app->Headless()->Capture()) {
      auto parent = op.source ? op.source->Parent() : nullptr;
      if (parent && !drawn.contains(parent.get())) drawn[parent.get()] = op.fill;
    }
    EXPECT_EQ(drawn[button.get()], c.expected("button"));
    EXPECT_EQ(drawn[hidden.get()], c.expected("button"));
    EXPECT_EQ(drawn[separator.get()], c.expected("separator"));
    EXPECT_EQ(drawn[swatch.get()], c.expected("primary"));
    EXPECT_EQ(drawn[label.get()], c.expected("foreground"));
    // The pop-up is not inside the override, so an override theme leaves it in the application's
    // colours and the check is skipped for that case.
    if (std::string(c.name) != "override theme") {
      EXPECT_EQ(drawn[popUp.get()], c.expected("overlayBackground"));
    }
  }
}

}  // namespace
}  // namespace gui
