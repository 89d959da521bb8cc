/*
 * Tests the application's custom widgets (drive tile, phase step, slim progress bar and outline
 * icons) in a headless window whose driver records each frame as a list of draw operations. The
 * WidgetWindow fixture builds a headless app with the brand theme in its dark variant, and place()
 * puts one widget into a sized, shown window. Tests then set widget fields and send hover, focus,
 * taps and keys through the driver. They compare the captured operations with theme colours looked
 * up by name. color() resolves names in the variant current at the call, so tables that loop over
 * dark and light check both palettes with the same names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/canvas.h"
#include "gui/container.h"
#include "gui/fonts.h"
#include "gui/headless.h"
#include "gui/label.h"
#include "gui/window.h"
#include "ui/brand_data.h"
#include "ui/drive_tile.h"
#include "ui/outline.h"
#include "ui/phase_step.h"
#include "ui/slim_progress.h"
#include "ui/theme.h"

namespace {

using gui::DrawOp;

// A fixed drive record whose fields feed the expected texts: its capacity of 32,000,000,000 bytes
// is drawn as "32.0 GB", and picker rows show its serial's last six characters after an ellipsis.
safety::Device sampleDrive() {
  safety::Device d;
  d.Path = R"(\\.\PhysicalDrive2)";
  d.Name = "SanDisk Ultra";
  d.Manufacturer = "SanDisk";
  d.Serial = "4C530001230918116";
  d.Identity = "usb#4C530001230918116";
  d.Capacity = 32'000'000'000;
  // Both flags are set by one chained assignment.
  d.USB = d.Physical = true;
  return d;
}

class WidgetWindow : public ::testing::Test {
 protected:
  // The theme and its variant are set before the window is made; tests may switch the variant
  // later, and color() follows the switch.
  void SetUp() override {
    app_ = gui::NewHeadlessApp("test.tarlume.widgets");
    app_->Settings().SetTheme(std::make_shared<ui::brandTheme>());
    app_->Settings().SetThemeVariant(gui::kVariantDark);
    window_ = app_->NewWindow("Widgets");
  }

  // Dereferences Headless() unchecked, so it relies on the app having come from NewHeadlessApp.
  gui::HeadlessDriver& driver() { return *app_->Headless(); }

  // Each call replaces the window's whole content, so tests that loop over cases reuse one window
  // with one widget in it at a time.
  void place(gui::CanvasObjectPtr object, gui::Size size = {420, 300}) {
    window_->SetContent(gui::NewVBox({std::move(object)}));
    window_->Resize(size);
    window_->Show();
  }

  // Call this only after any SetThemeVariant it should reflect, since the variant is read at each
  // call.
  gui::Color color(const char* name) { return app_->Settings().Theme()->Color(name, app_->Settings().ThemeVariant()); }

  // The drawing of one primitive in the current frame.
  std::optional<DrawOp> opOf(const gui::CanvasObjectPtr& object) {
    // Capture() is taken afresh on every call, so a lookup after a state change sees the new
    // frame; the first operation whose source is this object wins, and nullopt means it was not
    // drawn.
    for (const auto& op : driver().Capture()) {
      if (op.source == object.get()) return op;
    }
    return std::nullopt;
  }

  // Matches by resource name alone, anywhere in the frame, so it cannot tell which widget drew the
  // image.
  bool imageDrawn(const std::string& name) {
    for (const auto& op : driver().Capture()) {
      if (op.kind == DrawOp::Kind::Image && op.resourceName == name) return true;
    }
    return false;
  }

  std::unique_ptr<gui::App> app_;
  std::shared_ptr<gui::Window> window_;
};

// ---- drive tile ----

// Every label inside obj, in tree order.
void collectLabels(const gui::CanvasObjectPtr& obj, std::vector<std::shared_ptr<gui::Label>>& out) {
  // Recursion stops at a label, so anything nested inside a label is not collected; other objects
  // are searched depth first in child order.
  if (auto label = std::dynamic_pointer_cast<gui::Label>(obj)) {
    out.push_back(label);
    return;
  }
  for (const auto& child : obj->Children()) collectLabels(child, out);
}

// Starts from the renderer's objects rather than the tile itself, so labels come out in the
// renderer's order: name, maker line, capacity.
std::vector<std::shared_ptr<gui::Label>> tileLabels(const std::shared_ptr<ui::driveTile>& tile) {
  std::vector<std::shared_ptr<gui::Label>> out;
  for (const auto& obj : tile->Renderer().Objects()) collectLabels(obj, out);
  return out;
}

std::vector<std::string> labelTexts(const std::shared_ptr<ui::driveTile>& tile) {
  std::vector<std::string> out;
  for (const auto& label : tileLabels(tile)) out.push_back(label->Text());
  return out;
}

// One row of the look table: the flags from picker to scanning are inputs, and fill, stroke,
// strokeWidth, texts and icon are what the frame must show.
struct TileLook {
  const char* what;
  bool picker, selected, hovered, focused, withDevice, empty, scanning;
  const char* fill;  // theme colour names
  const char* stroke;
  float strokeWidth;
  std::vector<std::string> texts;  // name, maker, capacity as drawn
  const char* icon;                // image drawn at the right, or nullptr
};

TEST_F(WidgetWindow, DriveTileLookTable) {
  // The second text of picker rows that have a drive: "USB drive / " followed by what
  // pickerSerialText gives for the sample serial.
  const std::string serialTail = "USB drive / \u2026918116";
  // From the rows: focus alone raises the stroke to width 2 in the accent colour; hover changes
  // the fill only in a picker row with a drive and not selected; a main tile always shows the
  // chevron, a selected picker row the check, other picker rows no icon.
  const TileLook looks[] = {
      {"main, no drive",
       false,
       false,
       false,
       false,
       false,
       false,
       false,
       "inputBackground",
       "inputBorder",
       1,
       {"Select your USB drive", "Choose a drive to continue"},
       "chevron-down.svg"},
      {"main, no drive, hovered",
       false,
       false,
       true,
       false,
       false,
       false,
       false,
       "inputBackground",
       "inputBorder",
       1,
       {"Select your USB drive", "Choose a drive to continue"},
       "chevron-down.svg"},
      {"main, empty",
       false,
       false,
       false,
       false,
       false,
       true,
       false,
       "inputBackground",
       "inputBorder",
       1,
       {"No USB drives detected", "Connect a drive, or click to check again."},
       "chevron-down.svg"},
      {"main, empty, scanning",
       false,
       false,
       false,
       false,
       false,
       true,
       true,
       "inputBackground",
       "inputBorder",
       1,
       {"No USB drives detected", "Checking connected USB drives\u2026"},
       "chevron-down.svg"},
      {"main, scanning",
       false,
       false,
       false,
       false,
       false,
       false,
       true,
       "inputBackground",
       "inputBorder",
       1,
       {"Select your USB drive", "Checking connected USB drives\u2026"},
       "chevron-down.svg"},
      {"main, no drive, focused",
       false,
       false,
       false,
       true,
       false,
       false,
       false,
       "inputBackground",
       "tarlumeAccent",
       2,
       {"Select your USB drive", "Choose a drive to continue"},
       "chevron-down.svg"},
      {"main, drive",
       false,
       false,
       false,
       false,
       true,
       false,
       false,
       "selection",
       "tarlumeAccent",
       1,
       {"SanDisk Ultra", "SanDisk USB drive", "32.0 GB"},
       "chevron-down.svg"},
      {"main, drive, hovered",
       false,
       false,
       true,
       false,
       true,
       false,
       false,
       "selection",
       "tarlumeAccent",
       1,
       {"SanDisk Ultra", "SanDisk USB drive", "32.0 GB"},
       "chevron-down.svg"},
      {"main, drive, focused",
       false,
       false,
       false,
       true,
       true,
       false,
       false,
       "selection",
       "tarlumeAccent",
       2,
       {"SanDisk Ultra", "SanDisk USB drive", "32.0 GB"},
       "chevron-down.svg"},
      {"picker row",
       true,
       false,
       false,
       false,
       true,
       false,
       false,
       "inputBackground",
       "inputBorder",
       1,
       {"SanDisk Ultra", serialTail, "32.0 GB"},
       nullptr},
      {"picker row, hovered",
       true,
       false,
       true,
       false,
       true,
       false,
       false,
       "hover",
       "inputBorder",
       1,
       {"SanDisk Ultra", serialTail, "32.0 GB"},
       nullptr},
      {"picker row, focused",
       true,
       false,
       false,
       true,
       true,
       false,
       false,
       "inputBackground",
       "tarlumeAccent",
       2,
       {"SanDisk Ultra", serialTail, "32.0 GB"},
       nullptr},
      {"picker row, selected",
       true,
       true,
       false,
       false,
       true,
       false,
       false,
       "selection",
       "tarlumeAccent",
       1,
       {"SanDisk Ultra", serialTail, "32.0 GB"},
       "check.svg"},
      {"picker row, selected, hovered",
       true,
       true,
       true,
       false,
       true,
       false,
       false,
       "selection",
       "tarlumeAccent",
       1,
       {"SanDisk Ultra", serialTail, "32.0 GB"},
       "check.svg"},
      {"picker row, selected, focused",
       true,
       true,
       false,
       true,
       true,
       false,
       false,
       "selection",
       "tarlumeAccent",
       2,
       {"SanDisk Ultra", serialTail, "32.0 GB"},
       "check.svg"},
      {"picker row, no drive, hovered",
       true,
       false,
       true,
       false,
       false,
       false,
       false,
       "inputBackground",
       "inputBorder",
       1,
       {"Select your USB drive", "Choose a drive to continue"},
       nullptr},
  };
  // The variant loop is outermost and each look builds a fresh tile, so no state carries over from
  // the previous row.
  for (gui::Variant variant : {gui::kVariantDark, gui::kVariantLight}) {
    app_->Settings().SetThemeVariant(variant);
    for (const auto& look : looks) {
      SCOPED_TRACE(std::string(look.what) + (variant == gui::kVariantDark ? " (dark)" : " (light)"));
      auto tile = ui::newDriveTile();
      // Fields are set before SetDevice and place, so the first frame drawn already reflects them.
      tile->picker = look.picker;
      tile->selected = look.selected;
      tile->empty = look.empty;
      tile->scanning = look.scanning;
      if (look.withDevice) tile->SetDevice(sampleDrive());
      place(tile);
      // Hover and focus come after place, because the driver acts on a widget in a shown window.
      if (look.hovered) driver().Hover(tile);
      if (look.focused) driver().Focus(tile);
      EXPECT_EQ(tile->Hovered(), look.hovered);
      EXPECT_EQ(tile->Focused(), look.focused);

      // The tile's background rectangle is the renderer's first object; the expectations below
      // depend on that order.
      auto bg = opOf(tile->Renderer().Objects().at(0));
      ASSERT_TRUE(bg.has_value());
      EXPECT_EQ(bg->kind, DrawOp::Kind::Rectangle);
      EXPECT_EQ(bg->fill, color(look.fill));
      EXPECT_EQ(bg->stroke, color(look.stroke));
      EXPECT_EQ(bg->strokeWidth, look.strokeWidth);
      // The corner radius stays 11 in every state and both variants.
      EXPECT_EQ(bg->cornerRadius, 11);
      // Inset by one so that the stroke stays inside the tile.
      EXPECT_EQ(bg->rect.size.width, tile->GetSize().width - 2);
      EXPECT_EQ(bg->rect.size.height, tile->GetSize().height - 2);
      // The tile is the window's only content, so the window's visible texts are the tile's texts
      // in drawing order.
      EXPECT_EQ(driver().VisibleTexts(), look.texts);
      // Each icon is checked both ways, so an extra icon fails as surely as a missing one; usb.svg
      // must appear in every state.
      EXPECT_EQ(imageDrawn("check.svg"), look.icon && std::string(look.icon) == "check.svg");
      EXPECT_EQ(imageDrawn("chevron-down.svg"), look.icon && std::string(look.icon) == "chevron-down.svg");
      EXPECT_TRUE(imageDrawn("usb.svg"));
    }
  }
}

TEST_F(WidgetWindow, DriveTileHoverComesAndGoes) {
  auto tile = ui::newDriveTile();
  tile->picker = true;
  tile->SetDevice(sampleDrive());
  auto other = gui::NewLabel("elsewhere");
  // A second widget gives the pointer somewhere else to go, which is what ends the tile's hover.
  window_->SetContent(gui::NewVBox({tile, other}));
  window_->Resize({420, 300});
  window_->Show();
  // Taken once; each opOf captures a new frame, so the same primitive shows the updated fill and
  // stroke.
  auto bg = tile->Renderer().Objects().at(0);
  driver().Hover(tile);
  EXPECT_EQ(opOf(bg)->fill, color("hover"));
  driver().Hover(other);
  EXPECT_FALSE(tile->Hovered());
  EXPECT_EQ(opOf(bg)->fill, color("inputBackground"));
  driver().Focus(tile);
  EXPECT_EQ(opOf(bg)->strokeWidth, 2);
  // Unfocusing the window clears the tile's focus and returns the stroke to width 1.
  window_->Unfocus();
  EXPECT_FALSE(tile->Focused());
  EXPECT_EQ(opOf(bg)->strokeWidth, 1);
}

TEST_F(WidgetWindow, EnabledTileActivatesOnTapSpaceAndReturn) {
  auto tile = ui::newDriveTile();
  int taps = 0;
  tile->OnTapped = [&] { ++taps; };
  place(tile);
  driver().Tap(tile);
  EXPECT_EQ(taps, 1);
  driver().Focus(tile);
  driver().TypeKey("Space");
  EXPECT_EQ(taps, 2);
  driver().TypeKey("Return");
  EXPECT_EQ(taps, 3);
  // These key names go straight to the handler and must not count: of the names tried, only
  // "Space" and "Return" activate, "Enter" not.
  for (const char* other : {"Enter", "Escape", "Down", "Tab"}) {
    tile->TypedKey({.name = other});
  }
  // Typed runes, a space included, never activate; only the named keys above do.
  driver().TypeRune(U' ');
  driver().TypeRune(U'a');
  EXPECT_EQ(taps, 3);
}

TEST_F(WidgetWindow, DisabledTileIgnoresTapsAndKeysAndLooksTheSame) {
  auto tile = ui::newDriveTile();
  int taps = 0;
  tile->OnTapped = [&] { ++taps; };
  tile->SetDevice(sampleDrive());
  place(tile);
  // Focused before disabling, so the "before" frame already has the focus ring and the comparison
  // isolates the effect of Disable.
  driver().Focus(tile);
  auto bg = tile->Renderer().Objects().at(0);
  auto before = opOf(bg);
  tile->Disable();
  EXPECT_TRUE(tile->Disabled());
  driver().Tap(tile);
  driver().TypeKey("Space");
  driver().TypeKey("Return");
  // Straight to the handlers as well, in case the window already keeps input away.
  tile->Tapped({});
  tile->TypedKey({.name = "Space"});
  tile->TypedKey({.name = "Return"});
  // Neither the driver's input nor the direct handler calls may reach OnTapped while disabled.
  EXPECT_EQ(taps, 0);
  auto after = opOf(bg);
  ASSERT_TRUE(before && after);
  // Disabling keeps the fill and the stroke exactly as they were.
  EXPECT_EQ(after->fill, before->fill);
  EXPECT_EQ(after->stroke, before->stroke);
  // Enable restores activation at once: one direct tap counts.
  tile->Enable();
  tile->Tapped({});
  EXPECT_EQ(taps, 1);
}

// With OnTapped left empty, taps and Return must return without effect; reaching SUCCEED is the
// pass.
TEST_F(WidgetWindow, TileWithoutHandlerIgnoresTaps) {
  auto tile = ui::newDriveTile();
  place(tile);
  driver().Tap(tile);
  tile->TypedKey({.name = "Return"});
  SUCCEED();
}

TEST_F(WidgetWindow, TileKeepsItsOwnCopyOfTheDrive) {
  auto tile = ui::newDriveTile();
  {
    auto drive = std::make_unique<safety::Device>(sampleDrive());
    tile->SetDevice(*drive);
    // The change made after SetDevice must not show in the tile, and the record itself is freed at
    // the end of the block.
    drive->Name = "Changed";
  }  // the caller's record is gone
  place(tile);
  ASSERT_NE(tile->Device(), nullptr);
  EXPECT_EQ(tile->Device()->Name, "SanDisk Ultra");
  EXPECT_EQ(driver().VisibleTexts().front(), "SanDisk Ultra");
  // Passing nullopt clears the device: Device() returns null and the tile falls back to its
  // placeholder title.
  tile->SetDevice(std::nullopt);
  EXPECT_EQ(tile->Device(), nullptr);
  EXPECT_EQ(driver().VisibleTexts().front(), "Select your USB drive");
}

TEST_F(WidgetWindow, TileTextsForOddDrives) {
  struct Case {
    const char* manufacturer;
    std::int64_t capacity;
    const char* maker;
    const char* size;
  };
  // An empty maker still yields a leading space. Sizes round to one decimal of 10^9 bytes:
  // 7,999,999,999 gives 8.0, 15,960,000,000 gives 15.96, so 16.0, and 15,940,000,000 gives 15.9;
  // zero shows as "0.0 GB".
  const Case cases[] = {
      {"", 7'999'999'999, " USB drive", "8.0 GB"},
      {"Kingston", 0, "Kingston USB drive", "0.0 GB"},
      {"Lexar", 15'960'000'000, "Lexar USB drive", "16.0 GB"},
      {"Lexar", 15'940'000'000, "Lexar USB drive", "15.9 GB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maker);
    auto tile = ui::newDriveTile();
    auto drive = sampleDrive();
    drive.Manufacturer = c.manufacturer;
    drive.Capacity = c.capacity;
    tile->SetDevice(drive);
    place(tile);
    // The labels' own texts: wrapping may drop the leading space when drawing.
    EXPECT_EQ(labelTexts(tile), (std::vector<std::string>{"SanDisk Ultra", c.maker, c.size}));
  }
}

// Names and makers come from the device and may be of any length: each is cut with "…"
// to the lines the tile holds, and no text runs over the tile's border.
TEST_F(WidgetWindow, LongDriveTextsAreCutToTheLinesTheTileHolds) {
  const std::string ellipsis = "\u2026";
  const std::string longName =
      "Verbatim Store 'n' Go Pinstripe USB 3.0 Secure Flash Drive with Metal Keyring Loop, Silver Edition";
  const std::string longMaker = "Verbatim Americas LLC, a Subsidiary of CMC Magnetics Corporation, Charlotte";
  struct Case {
    const char* what;
    bool picker;
    std::string name, maker;
    float width;
    std::size_t nameLines;
    bool nameCut, makerCut;
  };
  // A main tile gives the name up to two lines, a picker row one; a single 90-character word has
  // no break and is cut on one line, and the maker always gets one line. 260 is the tile's minimum
  // width.
  const Case cases[] = {
      {"main, long name", false, longName, "Verbatim", 460, 2, true, false},
      {"main, long name, narrowest", false, longName, "Verbatim", 260, 2, true, false},
      {"main, name of two lines", false, "Kingston DataTraveler Exodia Onyx 3.2 Gen 1", "Kingston", 300, 2, false,
       false},
      {"main, one long word", false, std::string(90, 'W'), "Verbatim", 460, 1, true, false},
      {"main, long maker", false, "SanDisk Ultra", longMaker, 460, 1, false, true},
      {"picker, long name and maker", true, longName, longMaker, 460, 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto tile = ui::newDriveTile();
    tile->picker = c.picker;
    // The picker case is also selected, the state that draws the check icon at the right.
    tile->selected = c.picker;
    auto drive = sampleDrive();
    drive.Name = c.name;
    drive.Manufacturer = c.maker;
    tile->SetDevice(drive);
    place(tile, {c.width, 300});
    // Forces layout before measuring, so GetSize reflects the window width; the height stays 78
    // whatever the texts' length.
    window_->LayoutNow();
    ASSERT_EQ(tile->GetSize(), (gui::Size{c.width, 78}));

    auto labels = tileLabels(tile);
    ASSERT_EQ(labels.size(), 3u);
    std::vector<std::string> name, maker;
    // Inside the tile's 1-unit border.
    const gui::Position at = driver().AbsolutePositionOf(tile);
    // For width 460 this is a 458 by 76 box starting one unit inside the tile's top-left corner.
    const gui::Rect inside{{at.x + 1, at.y + 1}, {c.width - 2, 76}};
    for (const auto& op : driver().Capture()) {
      // Text primitives are grouped by their parent label: index 0 is the name, index 1 the maker
      // line, following tileLabels' order.
      if (op.kind != DrawOp::Kind::Text || !op.source) continue;
      if (op.source->Parent() == labels[0]) name.push_back(op.text);
      if (op.source->Parent() == labels[1]) maker.push_back(op.text);
      EXPECT_GE(op.rect.pos.y, inside.pos.y) << op.text;
      EXPECT_LE(op.rect.pos.y + op.rect.size.height, inside.pos.y + inside.size.height) << op.text;
      EXPECT_GE(op.rect.pos.x, inside.pos.x) << op.text;
      EXPECT_LE(op.rect.pos.x + op.rect.size.width, inside.pos.x + inside.size.width) << op.text;
      // The measured advance must fit the drawn width; 0.01 only absorbs float rounding, so a line
      // wider than its box fails.
      EXPECT_LE(gui::TextAdvance(op.text, op.textSize, op.font), op.rect.size.width + 0.01f) << op.text;
    }
    ASSERT_EQ(name.size(), c.nameLines);
    ASSERT_EQ(maker.size(), 1u);
    EXPECT_EQ(name.back().ends_with(ellipsis), c.nameCut) << name.back();
    EXPECT_EQ(maker.back().ends_with(ellipsis), c.makerCut) << maker.back();
    // What is shown is the start of the name, in order.
    std::string shown;
    // Lines are joined with single spaces and the ellipsis is removed when cut: lines "A B" and
    // "C…" give "A B C", which must begin the full name, so a cut may drop the end but never
    // reorder or skip words.
    for (const auto& line : name) shown += (shown.empty() ? "" : " ") + line;
    if (c.nameCut) shown = shown.substr(0, shown.size() - ellipsis.size());
    EXPECT_TRUE(c.name.starts_with(shown)) << shown;
  }
}

// Serials of up to six characters are shown whole; longer ones keep their last six after an
// ellipsis, "1234567" giving "…234567". An empty serial falls back to the path's last component
// after a backslash or slash, or the whole path when it has neither.
TEST(PickerSerial, ShortLongAndMissingSerials) {
  struct Case {
    const char* serial;
    const char* path;
    const char* shown;
  };
  const Case cases[] = {
      {"ABC123", R"(\\.\PhysicalDrive1)", "ABC123"},
      {"AB", R"(\\.\PhysicalDrive1)", "AB"},
      {"0123456789", R"(\\.\PhysicalDrive1)", "\u2026456789"},
      {"1234567", R"(\\.\PhysicalDrive1)", "\u2026234567"},
      {"", R"(\\.\PhysicalDrive2)", "PhysicalDrive2"},
      {"", "/tmp/tarlume-simulated-usb-x1", "tarlume-simulated-usb-x1"},
      {"", "disk", "disk"},
  };
  for (const auto& c : cases) {
    safety::Device d;
    d.Serial = c.serial;
    d.Path = c.path;
    EXPECT_EQ(ui::pickerSerialText(d), c.shown) << c.serial << " " << c.path;
  }
}

TEST_F(WidgetWindow, TileMinimumSizeIgnoresTexts) {
  auto tile = ui::newDriveTile();
  auto drive = sampleDrive();
  drive.Name = std::string(300, 'W');
  tile->picker = true;
  tile->SetDevice(drive);
  // 260 by 78 even with a 300-character name, so the texts never widen the tile's minimum.
  EXPECT_EQ(tile->MinSize(), (gui::Size{260, 78}));
}

// ---- phase step ----

TEST_F(WidgetWindow, PhaseStepStates) {
  struct Look {
    int state;
    const char* fill;  // nullptr: transparent
    const char* stroke;
    const char* mark;
    const char* markColor;
    const char* nameColor;
  };
  // With newPhaseStep(2, …) the mark is the step number "2" except in state 2, which draws a
  // check. State 7 looks like state 0, and the last row checks that going back to 0 after state 2
  // clears the check and the accent.
  const Look looks[] = {
      {0, nullptr, "separator", "2", "placeholder", "placeholder"},
      {1, "primary", "primary", "2", "foregroundOnPrimary", "foreground"},
      {2, "selection", "tarlumeAccent", "\u2713", "tarlumeAccent", "placeholder"},
      {7, nullptr, "separator", "2", "placeholder", "placeholder"},
      {0, nullptr, "separator", "2", "placeholder", "placeholder"},  // back from done
  };
  for (gui::Variant variant : {gui::kVariantDark, gui::kVariantLight}) {
    app_->Settings().SetThemeVariant(variant);
    // One step is reused across all states, so each SetState must reset every colour, not only add
    // to them.
    auto step = ui::newPhaseStep(2, "Write");
    place(step);
    for (const auto& look : looks) {
      SCOPED_TRACE(std::to_string(look.state) + " variant " + std::to_string(variant));
      step->SetState(look.state);
      auto objects = step->Renderer().Objects();
      // Three objects in fixed order: circle, mark, name.
      ASSERT_EQ(objects.size(), 3u);
      auto circle = opOf(objects[0]);
      auto mark = opOf(objects[1]);
      auto name = opOf(objects[2]);
      ASSERT_TRUE(circle && mark && name);
      EXPECT_EQ(circle->kind, DrawOp::Kind::Circle);
      EXPECT_EQ(circle->fill, look.fill ? color(look.fill) : gui::Color::Transparent());
      EXPECT_EQ(circle->stroke, color(look.stroke));
      EXPECT_EQ(circle->strokeWidth, 1);
      EXPECT_EQ(circle->rect.size, (gui::Size{20, 20}));
      EXPECT_EQ(mark->text, look.mark);
      EXPECT_EQ(mark->fill, color(look.markColor));
      EXPECT_EQ(mark->textSize, 10);
      EXPECT_EQ(name->text, "Write");
      EXPECT_EQ(name->fill, color(look.nameColor));
      EXPECT_EQ(name->textSize, 12);
      // The mark is centred in the circle; the name starts 27 in.
      float cx = mark->rect.pos.x + mark->rect.size.width / 2 - circle->rect.pos.x;
      EXPECT_NEAR(cx, 10, 0.5);
      // 27 is the 20-unit circle plus a 7-unit gap before the name.
      EXPECT_FLOAT_EQ(name->rect.pos.x - circle->rect.pos.x, 27);
    }
  }
}

TEST_F(WidgetWindow, PhaseStepMinimumSize) {
  auto step = ui::newPhaseStep(1, "Download");
  place(step);
  auto name = std::dynamic_pointer_cast<gui::Text>(step->Renderer().Objects().at(2));
  ASSERT_NE(name, nullptr);
  // The width is the name's own minimum plus 27, and the height is the circle's 20.
  EXPECT_EQ(step->MinSize(), (gui::Size{name->MinSize().width + 27, 20}));
}

// ---- progress bar ----

TEST_F(WidgetWindow, SlimProgressClampsItsValue) {
  auto bar = ui::newSlimProgress();
  // A new bar starts at zero.
  EXPECT_EQ(bar->Value, 0);
  // Values are clamped to the range 0 to 1: -0.5 becomes 0 and 1.7 becomes 1. NaN becomes 0 and
  // infinity 1.
  const std::pair<double, double> cases[] = {
      {-0.5, 0},
      {1.7, 1},
      {0.25, 0.25},
      {1, 1},
      {0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), 1},
  };
  for (const auto& [in, stored] : cases) {
    bar->SetValue(in);
    EXPECT_EQ(bar->Value, stored) << in;
  }
}

TEST_F(WidgetWindow, SlimProgressDrawsTrackAndAccentFill) {
  for (gui::Variant variant : {gui::kVariantDark, gui::kVariantLight}) {
    app_->Settings().SetThemeVariant(variant);
    auto bar = ui::newSlimProgress();
    // The bar's width is read after placing, once the window has laid it out.
    place(bar, {400, 300});
    auto objects = bar->Renderer().Objects();
    ASSERT_EQ(objects.size(), 2u);
    float width = bar->GetSize().width;
    // The fill's width is the track width times the value: 0 draws a zero-width fill, 0.5 half the
    // track, and the fill always starts where the track does.
    for (double value : {0.0, 0.5, 1.0}) {
      SCOPED_TRACE(value);
      bar->SetValue(value);
      auto back = opOf(objects[0]);
      auto fill = opOf(objects[1]);
      ASSERT_TRUE(back && fill);
      EXPECT_EQ(back->fill, color("separator"));
      // The fill is a fixed colour, not a theme name, and is checked the same in both variants.
      EXPECT_EQ(fill->fill, ui::hexColor(0x53CCE6));
      EXPECT_EQ(back->cornerRadius, 3);
      EXPECT_EQ(fill->cornerRadius, 3);
      EXPECT_EQ(back->rect.size, (gui::Size{width, 6}));
      EXPECT_FLOAT_EQ(fill->rect.size.width, width * static_cast<float>(value));
      EXPECT_EQ(fill->rect.size.height, 6);
      EXPECT_EQ(fill->rect.pos, back->rect.pos);
    }
  }
  // The loop ended on the light variant, so this pins the light separator colour.
  EXPECT_EQ(color("separator"), ui::hexColor(0xDCE1E8));
  // A bar never placed in a window still reports this minimum.
  EXPECT_EQ(ui::newSlimProgress()->MinSize(), (gui::Size{120, 6}));
}

// ---- outline icons ----

TEST_F(WidgetWindow, OutlineIconsFollowTheApplicationTheme) {
  auto check = ui::outlineIcon("check.svg");
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->Name(), "check.svg");
  // Checked in the dark variant set in SetUp; the stroke colour is written into the markup.
  EXPECT_EQ(check->Content(),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><g fill=\"none\" stroke=\"#53cce6\" "
            "stroke-width=\"1.7\" stroke-linecap=\"round\" stroke-linejoin=\"round\"><path fill=\"none\" "
            "d=\"m5 12 4.5 4.5L19 7\"/></g></svg>");
  auto alert = ui::outlineIcon("alert.svg");
  EXPECT_NE(alert->Content().find("stroke=\"#ffabb6\""), std::string::npos);

  // The same icon objects report new stroke colours after the switch, so their content follows the
  // variant current when it is read.
  app_->Settings().SetThemeVariant(gui::kVariantLight);
  EXPECT_NE(check->Content().find("stroke=\"#006b80\""), std::string::npos);
  EXPECT_NE(alert->Content().find("stroke=\"#9d3748\""), std::string::npos);
}

// No fixture here: these icons are asked for without any application.
TEST(OutlineIcons, SharedExceptSuccess) {
  for (const char* name :
       {"shield.svg", "image.svg", "check.svg", "refresh.svg", "alert.svg", "chevron-down.svg", "usb.svg"}) {
    auto icon = ui::outlineIcon(name);
    ASSERT_NE(icon, nullptr) << name;
    // Each listed name returns the same object on every call, while success.svg is built anew each
    // time and an unknown name gives null.
    EXPECT_EQ(icon, ui::outlineIcon(name)) << name;
    EXPECT_EQ(icon->Name(), name);
  }
  auto success = ui::outlineIcon("success.svg");
  ASSERT_NE(success, nullptr);
  EXPECT_NE(success, ui::outlineIcon("success.svg"));
  EXPECT_EQ(ui::outlineIcon("missing.svg"), nullptr);

  // An outline built directly keeps the given name, and its path gains fill="none" in the
  // generated markup.
  auto custom = ui::outline("x.svg", "<path d=\"M0 0\"/>", "");
  EXPECT_EQ(custom->Name(), "x.svg");
  // Without an application the toolkit's default theme answers, which has no accent.
  EXPECT_NE(custom->Content().find("<path fill=\"none\" d=\"M0 0\"/>"), std::string::npos);
}

}  // namespace
