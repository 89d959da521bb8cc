/*
 * Checks the brand theme and the copy, pill and quiet themes derived from it in two ways. It asks
 * each theme directly for colours, sizes, icons and fonts and compares the answers with the brand
 * palette, the brand theme or the toolkit's default theme. It also draws labels and buttons in a
 * headless window and looks at the captured draw operations for the expected fill, text size, font
 * and position. The BrandWindow fixture installs the brand theme in the light variant before each
 * window test, and its show method captures one display list. A concurrency test asks for fonts
 * and colours from eight threads at once.
 */
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/app.h"
#include "gui/button.h"
#include "gui/container.h"
#include "gui/headless.h"
#include "gui/window.h"
#include "ui/assets.h"
#include "ui/brand_data.h"

namespace {

using gui::kVariantDark;
using gui::kVariantLight;

// Gives "(none)" for a null font, so a missing font shows up as a readable mismatch in the
// expectation instead of a null dereference.
std::string fontName(const gui::ResourcePtr& font) { return font ? font->Name() : "(none)"; }

// Each named colour is compared in both variants with brandPalette, whose bool picks the dark
// entry (true) or the light entry (false); the result is dereferenced, so every listed name needs
// a palette entry.
TEST(BrandTheme, PaletteFollowsTheVariant) {
  ui::brandTheme theme;
  for (const char* name :
       {"tarlumeAccent", "primary", "foregroundOnPrimary", "foreground", "background", "menuBackground",
        "overlayBackground", "button", "disabledButton", "inputBackground", "disabled", "placeholder", "separator",
        "inputBorder", "focus", "selection", "error", "success"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(theme.Color(name, kVariantDark), ui::hexColor(*ui::brandPalette(name, true)));
    EXPECT_EQ(theme.Color(name, kVariantLight), ui::hexColor(*ui::brandPalette(name, false)));
    // Every variant value but 0 is light.
    EXPECT_EQ(theme.Color(name, 7), theme.Color(name, kVariantLight));
  }
  // Two fixed values pin the light palette itself; a change to the palette data, which the loop
  // above would simply follow, still fails here.
  EXPECT_EQ(theme.Color("primary", kVariantLight), ui::hexColor(0x00002E));
  EXPECT_EQ(theme.Color("success", kVariantLight), ui::hexColor(0x53CCE6));
}

// Colour, size and icon names the brand theme does not set must answer exactly what
// gui::DefaultTheme answers; "nonsense" covers a name no theme knows, and "scrollBar" is asked
// both as a colour and as a size.
TEST(BrandTheme, PassesUnknownNamesToTheToolkitDefault) {
  ui::brandTheme theme;
  auto fallback = gui::DefaultTheme();
  for (const char* name : {"hover", "shadow", "pressed", "hyperlink", "scrollBar", "headerBackground", "nonsense"}) {
    for (gui::Variant v : {kVariantDark, kVariantLight}) {
      SCOPED_TRACE(std::string(name) + " variant " + std::to_string(v));
      EXPECT_EQ(theme.Color(name, v), fallback->Color(name, v));
    }
  }
  for (const char* name : {"buttonRadius", "iconInlineSize", "separatorThickness", "scrollBar", "nonsense"}) {
    EXPECT_EQ(theme.Size(name), fallback->Size(name)) << name;
  }
  for (const char* name : {"cancel", "confirm", "check", "menuDropDown", "nonsense"}) {
    EXPECT_EQ(theme.Icon(name), fallback->Icon(name)) << name;
  }
}

// Sizes the brand theme sets itself rather than taking from the toolkit default.
TEST(BrandTheme, Sizes) {
  ui::brandTheme theme;
  const std::pair<const char*, float> sizes[] = {{"text", 14},        {"padding", 4},      {"headingText", 25},
                                                 {"inputRadius", 10}, {"innerPadding", 8}, {"selectionRadius", 8}};
  for (const auto& [name, value] : sizes) EXPECT_EQ(theme.Size(name), value) << name;
}

// One text style with the font file each family of themes should pick for it.
struct FontCase {
  const char* what;
  gui::TextStyle style;
  const char* brand;  // nullptr: the toolkit default's font for the style
  // Shared by the plain pill, the danger pill and the quiet theme; nullptr again means the toolkit
  // default's font.
  const char* pillAndQuiet;
};

// Brand and copy themes pick the bold file for any bold style and the regular file otherwise,
// italic and symbol included; pill and quiet always pick the regular file; monospace goes to the
// toolkit default in every theme, read at run time so its name is not pinned here.
TEST(Themes, FontsByStyle) {
  const FontCase cases[] = {
      {"regular", {}, "DM-Sans.ttf", "DM-Sans.ttf"},
      {"bold", {.bold = true}, "DM-Sans-Bold.ttf", "DM-Sans.ttf"},
      {"bold italic", {.bold = true, .italic = true}, "DM-Sans-Bold.ttf", "DM-Sans.ttf"},
      {"italic", {.italic = true}, "DM-Sans.ttf", "DM-Sans.ttf"},
      {"symbol", {.symbol = true}, "DM-Sans.ttf", "DM-Sans.ttf"},
      {"monospace", {.monospace = true}, nullptr, nullptr},
      {"bold monospace", {.bold = true, .monospace = true}, nullptr, nullptr},
  };
  ui::brandTheme brand;
  // Arguments are size, muted and rail, as in CopyTheme below: 13-point muted copy that is not on
  // the rail.
  ui::copyTheme copy(13, true, false);
  // The bool selects the danger pill.
  ui::pillTheme pill(false), danger(true);
  ui::quietTheme quiet;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string toolkit = fontName(gui::DefaultTheme()->Font(c.style));
    std::string want = c.brand ? c.brand : toolkit;
    std::string wantQuiet = c.pillAndQuiet ? c.pillAndQuiet : toolkit;
    EXPECT_EQ(fontName(brand.Font(c.style)), want);
    EXPECT_EQ(fontName(copy.Font(c.style)), want);
    EXPECT_EQ(fontName(pill.Font(c.style)), wantQuiet);
    EXPECT_EQ(fontName(danger.Font(c.style)), wantQuiet);
    EXPECT_EQ(fontName(quiet.Font(c.style)), wantQuiet);
  }
  // Made once: every lookup answers the same resources.
  EXPECT_EQ(brand.Font({}), ui::fontRegular());
  EXPECT_EQ(brand.Font({.bold = true}), ui::fontBold());
  // A regular font of more than 40000 bytes shows that the real file data is embedded, not an
  // empty or truncated resource.
  EXPECT_GT(ui::fontRegular()->Content().size(), 40000u);
}

struct CopyCase {
  bool rail;
  bool muted;
  std::uint32_t dark;
  std::uint32_t light;
};

// Only "foreground" depends on rail and muted: rail copy keeps one colour in both variants, plain
// copy changes with the variant. For example, rail off and muted on gives 0xB2BBCC dark and
// 0x57576D light. Other colours, the padding, heading, button radius and icons stay the brand's,
// and the text size is the constructor's.
TEST(CopyTheme, ForegroundByRailAndMuted) {
  const CopyCase cases[] = {
      {true, true, 0xB5C2DB, 0xB5C2DB},
      {true, false, 0xFFFFFF, 0xFFFFFF},
      {false, true, 0xB2BBCC, 0x57576D},
      {false, false, 0xF5F7FB, 0x00002E},
  };
  ui::brandTheme brand;
  for (const auto& c : cases) {
    // std::to_string of a bool prints 1 or 0, so the trace reads like "1/0" for rail on, muted
    // off.
    SCOPED_TRACE(std::to_string(c.rail) + "/" + std::to_string(c.muted));
    ui::copyTheme theme(11, c.muted, c.rail);
    EXPECT_EQ(theme.Color("foreground", kVariantDark), ui::hexColor(c.dark));
    EXPECT_EQ(theme.Color("foreground", kVariantLight), ui::hexColor(c.light));
    for (const char* name : {"placeholder", "primary", "hover", "tarlumeAccent"}) {
      EXPECT_EQ(theme.Color(name, kVariantLight), brand.Color(name, kVariantLight)) << name;
    }
    EXPECT_EQ(theme.Size("text"), 11);
    // An inner padding of zero is what lets copy text start flush with its wrapper, as
    // CopyLabelIsWrappedMutedAndFlush checks.
    EXPECT_EQ(theme.Size("innerPadding"), 0);
    EXPECT_EQ(theme.Size("padding"), 4);
    EXPECT_EQ(theme.Size("headingText"), 25);
    EXPECT_EQ(theme.Size("buttonRadius"), brand.Size("buttonRadius"));
    EXPECT_EQ(theme.Icon("cancel"), brand.Icon("cancel"));
  }
}

// The danger pill changes only primary and the text on it, the same in both variants. The plain
// pill changes no colour at all. Both use larger radii and inner padding than the brand theme's 10
// and 8, but keep its text and selection sizes.
TEST(PillTheme, DangerRecoloursPrimaryOnly) {
  ui::brandTheme brand;
  ui::pillTheme plain(false), danger(true);
  for (gui::Variant v : {kVariantDark, kVariantLight}) {
    EXPECT_EQ(danger.Color("primary", v), ui::hexColor(0x9D3748));
    EXPECT_EQ(danger.Color("foregroundOnPrimary", v), ui::hexColor(0xFFFFFF));
    for (const char* name : {"primary", "foregroundOnPrimary", "foreground", "hover", "button"}) {
      EXPECT_EQ(plain.Color(name, v), brand.Color(name, v)) << name;
    }
    EXPECT_EQ(danger.Color("foreground", v), brand.Color("foreground", v));
    EXPECT_EQ(danger.Color("error", v), brand.Color("error", v));
  }
  // Iterating over pointers lets one set of size checks cover the plain and the danger pill.
  for (const ui::pillTheme* theme : {&plain, &danger}) {
    EXPECT_EQ(theme->Size("inputRadius"), 24);
    EXPECT_EQ(theme->Size("buttonRadius"), 24);
    EXPECT_EQ(theme->Size("innerPadding"), 13);
    EXPECT_EQ(theme->Size("text"), 14);
    EXPECT_EQ(theme->Size("selectionRadius"), 8);
    EXPECT_EQ(theme->Size("iconInlineSize"), brand.Size("iconInlineSize"));
  }
}

// Smaller text than the brand's 14 and a tighter button; the input radius matches the brand's 10,
// and the other sizes, colours and icons are the brand's.
TEST(QuietTheme, SmallButtons) {
  ui::brandTheme brand;
  ui::quietTheme quiet;
  EXPECT_EQ(quiet.Size("text"), 12);
  EXPECT_EQ(quiet.Size("buttonRadius"), 8);
  EXPECT_EQ(quiet.Size("innerPadding"), 3);
  EXPECT_EQ(quiet.Size("inputRadius"), 10);
  EXPECT_EQ(quiet.Size("scrollBar"), brand.Size("scrollBar"));
  for (const char* name : {"primary", "foreground", "hover", "tarlumeAccent"}) {
    EXPECT_EQ(quiet.Color(name, kVariantDark), brand.Color(name, kVariantDark)) << name;
  }
  EXPECT_EQ(quiet.Icon("confirm"), brand.Icon("confirm"));
}

// A headless window with the brand theme installed, as the controller does.
class BrandWindow : public ::testing::Test {
 protected:
  // The theme is set before the window is made, and the variant is forced to light, so the fills
  // expected by the window tests are light-palette values.
  void SetUp() override {
    app_ = gui::NewHeadlessApp("test.tarlume.brand");
    app_->Settings().SetTheme(std::make_shared<ui::brandTheme>());
    app_->Settings().SetThemeVariant(kVariantLight);
    window_ = app_->NewWindow("Brand");
  }

  // Resizing and showing before Capture lets layout run, so the list holds placed draw operations;
  // each call replaces the window's content, so a capture reflects only the last content given.
  gui::DisplayList show(gui::CanvasObjectPtr content) {
    window_->SetContent(std::move(content));
    window_->Resize({600, 400});
    window_->Show();
    return app_->Headless()->Capture();
  }

  // Returns the first text operation whose string matches exactly, or nullptr; a second label with
  // the same text could never be found.
  static const gui::DrawOp* textOp(const gui::DisplayList& list, const std::string& text) {
    for (const auto& op : list) {
      if (op.kind == gui::DrawOp::Kind::Text && op.text == text) return &op;
    }
    return nullptr;
  }

  std::unique_ptr<gui::App> app_;
  std::shared_ptr<gui::Window> window_;
};

// copyLabel returns the label and the ThemeOverride around it; the label keeps the default
// alignment-free style, and size and muting travel in the override's copyTheme instead.
TEST_F(BrandWindow, CopyLabelIsWrappedMutedAndFlush) {
  auto [label, wrapper] = ui::copyLabel("Muted copy", 13, true);
  EXPECT_EQ(label->Alignment, gui::TextAlign::Leading);
  EXPECT_EQ(label->Wrapping, gui::TextWrap::Word);
  EXPECT_EQ(label->TextStyle, gui::TextStyle{});
  auto over = std::dynamic_pointer_cast<gui::ThemeOverride>(wrapper);
  ASSERT_NE(over, nullptr);
  auto theme = std::dynamic_pointer_cast<const ui::copyTheme>(over->GetTheme());
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(theme->size, 13);
  EXPECT_TRUE(theme->muted);
  EXPECT_FALSE(theme->rail);

  // The expected x of 20 is the padding's own inset, which shows that the copy theme adds no inset
  // of its own.
  auto placed = gui::NewCustomPadded(10, 0, 20, 0, wrapper);
  auto list = show(placed);
  const gui::DrawOp* op = textOp(list, "Muted copy");
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->textSize, 13);
  // The light, muted, non-rail foreground, the same as the {false, true} light entry in the
  // CopyCase table.
  EXPECT_EQ(op->fill, ui::hexColor(0x57576D));
  EXPECT_EQ(fontName(op->font), "DM-Sans.ttf");
  // No inner inset: the text starts where the wrapper starts.
  EXPECT_FLOAT_EQ(op->rect.pos.x, 20);
}

// Rail text is 0xFFFFFF when not muted and 0xB5C2DB when muted, matching the CopyCase rail rows;
// the size argument reaches the drawn text.
TEST_F(BrandWindow, RailCopyUsesRailColours) {
  auto wrapper = ui::railCopy("On the rail", 11, false);
  auto over = std::dynamic_pointer_cast<gui::ThemeOverride>(wrapper);
  ASSERT_NE(over, nullptr);
  auto theme = std::dynamic_pointer_cast<const ui::copyTheme>(over->GetTheme());
  ASSERT_NE(theme, nullptr);
  EXPECT_TRUE(theme->rail);
  auto list = show(gui::NewVBox({wrapper, ui::railCopy("Muted rail", 14, true)}));
  ASSERT_NE(textOp(list, "On the rail"), nullptr);
  EXPECT_EQ(textOp(list, "On the rail")->fill, ui::hexColor(0xFFFFFF));
  ASSERT_NE(textOp(list, "Muted rail"), nullptr);
  EXPECT_EQ(textOp(list, "Muted rail")->fill, ui::hexColor(0xB5C2DB));
  EXPECT_EQ(textOp(list, "Muted rail")->textSize, 14);
}

// A bold label is drawn bold outside any override but regular inside pill and quiet overrides;
// inside quiet the text is also 12 points. A monospace label there still gets the toolkit
// default's monospace resource, compared by pointer.
TEST_F(BrandWindow, BoldTextIsRegularInsidePillAndQuietOverrides) {
  auto bold = [](const std::string& text) {
    auto label = gui::NewLabel(text);
    label->TextStyle.bold = true;
    return label;
  };
  auto mono = gui::NewLabel("mono");
  mono->TextStyle.monospace = true;
  auto list = show(gui::NewVBox({
      bold("plain bold"),
      gui::NewThemeOverride(bold("pill bold"), std::make_shared<ui::pillTheme>(false)),
      gui::NewThemeOverride(bold("quiet bold"), std::make_shared<ui::quietTheme>()),
      gui::NewThemeOverride(mono, std::make_shared<ui::quietTheme>()),
  }));
  ASSERT_NE(textOp(list, "plain bold"), nullptr);
  EXPECT_EQ(fontName(textOp(list, "plain bold")->font), "DM-Sans-Bold.ttf");
  EXPECT_EQ(fontName(textOp(list, "pill bold")->font), "DM-Sans.ttf");
  EXPECT_EQ(fontName(textOp(list, "quiet bold")->font), "DM-Sans.ttf");
  EXPECT_EQ(textOp(list, "quiet bold")->textSize, 12);
  EXPECT_EQ(textOp(list, "mono")->font, gui::DefaultTheme()->Font({.monospace = true}));
}

// The test only checks that some rectangle in the list carries the danger primary fill, not which
// rectangle it is; the button's label must be drawn in the white foregroundOnPrimary.
TEST_F(BrandWindow, DangerPillPaintsItsButtonWineRed) {
  auto button = gui::NewButton("Erase and create USB", nullptr);
  button->Importance = gui::Importance::High;
  auto list = show(gui::NewVBox({gui::NewThemeOverride(button, std::make_shared<ui::pillTheme>(true))}));
  const gui::DrawOp* text = textOp(list, "Erase and create USB");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->fill, ui::hexColor(0xFFFFFF));
  bool wine = false;
  for (const auto& op : list) {
    if (op.kind == gui::DrawOp::Kind::Rectangle && op.fill == ui::hexColor(0x9D3748)) wine = true;
  }
  EXPECT_TRUE(wine);
}

// Lookups may come from any thread; the fonts are made once whichever thread asks first.
TEST(BrandTheme, ConcurrentFirstLookups) {
  // Each thread writes only its own slot, so the vectors need no lock; odd-numbered threads ask
  // for bold, and each builds its own copyTheme.
  ui::brandTheme theme;
  std::vector<gui::ResourcePtr> fonts(8);
  std::vector<gui::Color> colours(8);
  {
    // std::jthread joins when destroyed at the end of this block, so every slot is filled before
    // the checks below read it.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < fonts.size(); ++i) {
      threads.emplace_back([&, i] {
        fonts[i] = theme.Font({.bold = i % 2 == 1});
        colours[i] = ui::copyTheme(12, true, false).Color("foreground", gui::kVariantLight);
      });
    }
  }
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    EXPECT_EQ(fonts[i], i % 2 ? ui::fontBold() : ui::fontRegular());
    EXPECT_EQ(colours[i], ui::hexColor(0x57576D));
  }
}

// The icon must start with the PNG signature, and the panel resource must hold exactly
// brandPanelSvg's text. The white logo must not contain #00002E, the light primary pinned above,
// and must carry the white and accent fills instead.
TEST(BrandAssets, StaticResources) {
  EXPECT_EQ(ui::iconResource()->Name(), "icon.png");
  EXPECT_TRUE(ui::iconResource()->Content().starts_with("\x89PNG"));
  EXPECT_EQ(ui::brandPanelResource()->Name(), "brand-panel.svg");
  EXPECT_EQ(ui::brandPanelResource()->Content(), ui::brandPanelSvg());
  EXPECT_EQ(ui::whiteLogoResource()->Name(), "tarlume-white.svg");
  std::string logo = ui::whiteLogoResource()->Content();
  EXPECT_EQ(logo.find("#00002E"), std::string::npos);
  EXPECT_NE(logo.find("fill=\"#ffffff\""), std::string::npos);
  EXPECT_NE(logo.find("fill=\"#53CCE6\""), std::string::npos);
  EXPECT_EQ(ui::fontRegular()->Name(), "DM-Sans.ttf");
  EXPECT_EQ(ui::fontBold()->Name(), "DM-Sans-Bold.ttf");
}

}  // namespace
