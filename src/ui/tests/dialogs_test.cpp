/*
 * Tests the two modal confirmations and the drive picker in a headless window: each test builds a
 * view through the fixture, shows a pop-up, drives it with taps or keys, then checks its size,
 * placement, wording and the answer that reaches the callback. The Confirmation fixture records
 * every answer in `answers_`, and at that moment whether the pop-up had already left the window.
 * The DrivePicker fixture places an anchor tile at a chosen height and inset, then opens the
 * picker over a fresh list of simulated drives and their labels. In each fixture, `open` or
 * `place` must run before `build` or `open` so that `window_` shows a canvas.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/button.h"
#include "gui/container.h"
#include "gui/label.h"
#include "gui/scroll.h"
#include "ui/dialogs.h"
#include "ui/drive_picker.h"
#include "ui/presentation.h"
#include "ui/tests/view_fixture.h"

namespace {

using viewtest::drive;
using viewtest::findAll;

class Confirmation : public viewtest::HeadlessWindow {
 protected:
  // Each call replaces the window's content with an empty box, so every loop pass starts with no
  // pop-up or overlay left from the one before.
  void open(gui::Size canvas = {850, 620}) { show(gui::NewVBox({}), canvas); }

  std::shared_ptr<gui::PopUp> build(bool erase, std::string_view stage = "Writing to USB") {
    // The hidden state is read inside the callback, so the tests can tell a pop-up that hid before
    // answering from one that answered while still on screen.
    auto record = [this](bool value) {
      answers_.push_back(value);
      hiddenWhenAnswered_ = window_->Overlays().empty() && !popUp_->Visible();
    };
    // The pop-up is kept in `popUp_` so that `buttons()` and the callback look at the card just
    // built.
    popUp_ =
        erase ? ui::newEraseConfirmation(window_, drive(2), record) : ui::newStopConfirmation(window_, stage, record);
    return popUp_;
  }

  std::vector<std::shared_ptr<gui::Button>> buttons() const { return findAll<gui::Button>(popUp_->Content()); }

  std::shared_ptr<gui::PopUp> popUp_;
  std::vector<bool> answers_;
  bool hiddenWhenAnswered_ = false;
};

// Below 472 the card is the canvas less 32; above that it stays at 440. For example, a canvas of
// 400 gives 368, 471 gives 439, and both 472 and 850 give 440.
TEST_F(Confirmation, WidthFollowsANarrowCanvasUpTo440) {
  const std::pair<float, float> widths[] = {{400, 368}, {471, 439}, {472, 440}, {850, 440}};
  for (bool erase : {true, false}) {
    for (auto [canvas, expected] : widths) {
      SCOPED_TRACE(testing::Message() << (erase ? "erase " : "stop ") << canvas);
      open({canvas, 620});
      EXPECT_FLOAT_EQ(ui::confirmationWidth(canvas), expected);
      auto popUp = build(erase);
      // A freshly built confirmation is not yet shown; the caller must call `Show`.
      EXPECT_FALSE(popUp->Visible());
      EXPECT_TRUE(popUp->Modal());
      EXPECT_FLOAT_EQ(popUp->GetSize().width, expected);
      // The height is the content's minimum for that width, so wrapped text adds rows instead of
      // being cut.
      EXPECT_FLOAT_EQ(popUp->GetSize().height, gui::MinSizeForWidth(popUp->Content(), expected).height);

      // Nothing is cut off: the buttons end inside the bottom inset.
      popUp->Show();
      // Absolute positions are read only after a layout pass, so `LayoutNow` must come after
      // `Show`.
      window_->LayoutNow();
      auto top = window_->AbsolutePositionOf(popUp.get());
      for (auto& button : buttons()) {
        auto at = window_->AbsolutePositionOf(button.get());
        // Each button must end at least 19 below the card's bottom edge and 23 inside its right
        // edge.
        EXPECT_LE(at.y + button->GetSize().height, top.y + popUp->GetSize().height - 19);
        EXPECT_LE(at.x + button->GetSize().width, top.x + expected - 23);
      }
      popUp->Hide();
    }
  }
}

// Runs all four pairs of first and second presses on both cards: only the first press counts, and
// the card is gone before its answer arrives.
TEST_F(Confirmation, OnlyTheFirstPressAnswersAndAfterHiding) {
  for (bool erase : {true, false}) {
    for (int first : {0, 1}) {
      for (int second : {0, 1}) {
        SCOPED_TRACE(testing::Message() << (erase ? "erase " : "stop ") << first << second);
        open();
        answers_.clear();
        build(erase)->Show();
        auto pressed = buttons();
        ASSERT_EQ(pressed.size(), 2u);
        driver().Tap(pressed[first]);
        // A second press that still reaches a button (a key, a queued tap) does nothing.
        pressed[second]->Tapped({});
        driver().Tap(pressed[second]);
        // Erase answers true on its second button, stop on its first.
        const bool expected = erase ? first == 1 : first == 0;
        EXPECT_EQ(answers_, std::vector<bool>{expected});
        EXPECT_TRUE(hiddenWhenAnswered_);
        EXPECT_TRUE(window_->Overlays().empty());
      }
    }
  }
}

// A second Escape, after the card has gone, must not give another answer; the single answer is
// `false` on both cards.
TEST_F(Confirmation, EscapeGivesTheAnswerThatChangesNothing) {
  for (bool erase : {true, false}) {
    SCOPED_TRACE(erase ? "erase" : "stop");
    open();
    answers_.clear();
    build(erase)->Show();
    driver().TypeKey("Escape");
    driver().TypeKey("Escape");
    EXPECT_EQ(answers_, std::vector<bool>{false});
    EXPECT_TRUE(hiddenWhenAnswered_);
    EXPECT_TRUE(window_->Overlays().empty());
  }
}

// A caller may hide the stop card itself, for example when the operation ends; a late press on its
// buttons must then give no answer.
TEST_F(Confirmation, StopConfirmationHiddenByItsCallerNeverAnswers) {
  open();
  auto popUp = build(false);
  popUp->Show();
  popUp->Hide();
  for (auto& button : buttons()) button->Tapped({});
  EXPECT_TRUE(answers_.empty());
  EXPECT_TRUE(window_->Overlays().empty());
}

// One row of expected stop-card text: the stage passed in, then the title, the body and the two
// button labels.
struct Wording {
  const char* stage;
  const char* title;
  const char* body;
  const char* stop;
  const char* keep;
};

constexpr const char* kPrepTitle = "Stop preparing this USB?";
constexpr const char* kPrepBody = "The current operation will stop. Keep the USB connected until it finishes stopping.";
constexpr const char* kDownTitle = "Stop downloading Korvale?";
constexpr const char* kDownBody = "The download will stop. Nothing has been written to your USB.";

// Stage matching is exact: the lower-case "writing to usb" and the empty stage fall back to the
// generic preparing wording, while both download stages share one wording.
const Wording kWordings[] = {
    {"Writing to USB", "Stop writing to this USB?",
     "The USB will be incomplete. You'll need to create it again before installing Korvale.", "Stop writing",
     "Keep writing"},
    {"Verifying installation USB", "Stop USB verification?",
     "Writing is complete, but the USB has not finished verification. Stopping will end this attempt without a "
     "verified result.",
     "Stop verification", "Keep verifying"},
    {"Downloading Korvale", kDownTitle, kDownBody, "Stop download", "Keep downloading"},
    {"Download interrupted. Retrying...", kDownTitle, kDownBody, "Stop download", "Keep downloading"},
    {"Checking cached Korvale", kPrepTitle, kPrepBody, "Stop", "Keep going"},
    {"Preparing your USB", kPrepTitle, kPrepBody, "Stop", "Keep going"},
    {"writing to usb", kPrepTitle, kPrepBody, "Stop", "Keep going"},
    {"", kPrepTitle, kPrepBody, "Stop", "Keep going"},
};

TEST_F(Confirmation, StopWordingFollowsTheStage) {
  for (const auto& w : kWordings) {
    SCOPED_TRACE(w.stage);
    open();
    build(false, w.stage)->Show();
    // The reminder line is the same for every stage.
    for (const char* expected : {w.title, w.body, "Keep the USB connected until stopping finishes."}) {
      EXPECT_NE(driver().FindByText(expected), nullptr) << expected;
    }
    auto pressed = buttons();
    ASSERT_EQ(pressed.size(), 2u);
    // The stopping button comes first and the keep button second; the keep button has the higher
    // importance.
    EXPECT_EQ(pressed[0]->Text(), w.stop);
    EXPECT_EQ(pressed[0]->Importance, gui::Importance::Medium);
    EXPECT_EQ(pressed[1]->Text(), w.keep);
    EXPECT_EQ(pressed[1]->Importance, gui::Importance::High);
    popUp_->Hide();
  }
}

// The lines a label draws.
std::vector<std::string> drawnLines(const std::shared_ptr<gui::Label>& label) {
  std::vector<std::string> out;
  for (auto& line : findAll<gui::Text>(label)) out.push_back(line->Content);
  return out;
}

// Returns the first match in `findAll`'s order, or nullptr when no label starts with `start`.
std::shared_ptr<gui::Label> labelStartingWith(const gui::CanvasObjectPtr& root, const std::string& start) {
  for (auto& label : findAll<gui::Label>(root)) {
    if (label->Text().starts_with(start)) return label;
  }
  return nullptr;
}

TEST_F(Confirmation, EraseCardNamesTheDriveAndCutsLongTexts) {
  // A 400-wide canvas makes the card 368 wide, too narrow for the long drive name.
  open({400, 620});
  // The empty third argument leaves the drive without a serial.
  auto longDrive = drive(7, "SanDisk Extreme Pro Ultra Fit Dual Drive Luxe Edition", "");
  // No callback is given, since this test only reads the card's content.
  auto popUp = ui::newEraseConfirmation(window_, longDrive, nullptr);
  popUp->Show();
  window_->LayoutNow();
  EXPECT_NE(driver().FindByText("Erase this USB drive?"), nullptr);
  EXPECT_NE(driver().FindByText(
                "All files on this drive will be permanently erased. Save anything you need before continuing."),
            nullptr);
  EXPECT_NE(driver().FindByText("32.0 GB"), nullptr);
  auto name = labelStartingWith(popUp->Content(), "SanDisk Extreme");
  ASSERT_NE(name, nullptr);
  auto lines = drawnLines(name);
  ASSERT_EQ(lines.size(), 1u);
  // The name is cut to one line that ends in an ellipsis.
  EXPECT_TRUE(lines[0].ends_with("\u2026")) << lines[0];
  // Without a serial the identifier is the path's final element.
  auto id = labelStartingWith(popUp->Content(), "Drive identifier: ");
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->Text(), "Drive identifier: PhysicalDrive7");

  auto buttons = findAll<gui::Button>(popUp->Content());
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->Text(), "Go back");
  EXPECT_EQ(buttons[0]->Importance, gui::Importance::Medium);
  EXPECT_EQ(buttons[1]->Text(), "Erase and create USB");
  EXPECT_EQ(buttons[1]->Importance, gui::Importance::High);

  // A drive built with its default serial shows that serial as its identifier instead of the path
  // element.
  auto named = ui::newEraseConfirmation(window_, drive(2), nullptr);
  auto serial = labelStartingWith(named->Content(), "Drive identifier: ");
  ASSERT_NE(serial, nullptr);
  EXPECT_EQ(serial->Text(), "Drive identifier: 4C530001230918116");
}

class DrivePicker : public viewtest::HeadlessWindow {
 protected:
  // The anchor tile `top` below the canvas top, `right` narrower than the canvas.
  void place(float top, float right, gui::Size canvas) {
    anchor_ = ui::newDriveTile();
    // The gap pushes the tile `top` down, and the right padding makes it `right` narrower than the
    // canvas, which then sets the picker's width.
    show(ui::pad(gui::NewVBox({ui::gap(1, top), anchor_}), 0, 0, 0, right), canvas);
  }

  // Drive i gets path number i + 2, so with three drives row 1 has the same path, name and serial
  // as `drive(3, "Drive 1", "SERIAL1")`.
  std::shared_ptr<gui::PopUp> open(int count, const safety::Device* current = nullptr) {
    drives_.clear();
    labels_.clear();
    for (int i = 0; i < count; ++i) {
      drives_.push_back(drive(i + 2, "Drive " + std::to_string(i), "SERIAL" + std::to_string(i)));
      labels_.push_back("label " + std::to_string(i));
    }
    picked_.reset();
    // As in the confirmation fixture, the callback records whether the picker had already hidden
    // when it reported the label.
    picker_ = ui::showDrivePicker(window_, anchor_, drives_, labels_, current, [this](const std::string& label) {
      picked_ = label;
      hiddenWhenPicked_ = !picker_->Visible() && window_->Overlays().empty();
    });
    window_->LayoutNow();
    return picker_;
  }

  std::vector<std::shared_ptr<ui::driveTile>> rows() const { return findAll<ui::driveTile>(picker_->Content()); }

  std::shared_ptr<ui::driveTile> anchor_;
  std::vector<safety::Device> drives_;
  std::vector<std::string> labels_;
  std::shared_ptr<gui::PopUp> picker_;
  std::optional<std::string> picked_;
  bool hiddenWhenPicked_ = false;
};

// One placement case: how many drives, the anchor's distance from the canvas top, the canvas
// height, the expected list height, and where the picker must open.
struct Placement {
  int drives;
  float top;
  float canvasHeight;
  float listHeight;
  enum { Below, Above, AtTop } where;
};

// One row is 84 high and the list grows to at most three rows (252). An anchor at 10 leaves room
// below it, an anchor at 480 on a 600-high canvas leaves room only above, and at 250 on 560
// neither side fits, so the picker is pinned 12 from the top.
const Placement kPlacements[] = {
    {1, 10, 600, 84, Placement::Below},   {3, 10, 600, 252, Placement::Below},  {5, 10, 600, 252, Placement::Below},
    {1, 480, 600, 84, Placement::Above},  {3, 480, 600, 252, Placement::Above}, {5, 480, 600, 252, Placement::Above},
    {5, 250, 560, 252, Placement::AtTop},
};

TEST_F(DrivePicker, OpensBelowTheTileOrAboveItNearTheBottom) {
  for (const auto& p : kPlacements) {
    for (float right : {0.0f, 200.0f}) {
      SCOPED_TRACE(testing::Message() << p.drives << " drives, anchor at " << p.top << ", inset " << right);
      const gui::Size canvas{600, p.canvasHeight};
      place(p.top, right, canvas);
      auto picker = open(p.drives);
      EXPECT_TRUE(picker->Visible());
      EXPECT_FALSE(picker->Modal());

      auto list = findAll<gui::Scroll>(picker->Content());
      ASSERT_EQ(list.size(), 1u);
      EXPECT_FLOAT_EQ(list[0]->GetSize().height, p.listHeight);
      // Four or more rows scroll.
      EXPECT_EQ(list[0]->Content()->GetSize().height > p.listHeight + 1, p.drives > 3);
      EXPECT_FLOAT_EQ(picker->GetSize().height, picker->Content()->MinSize().height);
      // Width is the smaller of the tile's width and the canvas less 24: with no inset that is
      // 576, with an inset of 200 it is 400.
      EXPECT_FLOAT_EQ(picker->GetSize().width, std::min(600 - right, canvas.width - 24));

      auto at = window_->AbsolutePositionOf(anchor_.get());
      auto pos = picker->GetPosition();
      const float h = picker->GetSize().height;
      EXPECT_FLOAT_EQ(pos.x, at.x);
      switch (p.where) {
        case Placement::Below:
          // Below the tile: 4 under its bottom edge, and it still ends at least 12 above the
          // canvas bottom.
          EXPECT_FLOAT_EQ(pos.y, at.y + anchor_->GetSize().height + 4);
          EXPECT_LE(pos.y + h, canvas.height - 12);
          break;
        case Placement::Above:
          // Above the tile: the picker's bottom sits 4 above the tile's top, and its top stays at
          // least 12 below the canvas top.
          EXPECT_FLOAT_EQ(pos.y, at.y - h - 4);
          EXPECT_GE(pos.y, 12);
          break;
        case Placement::AtTop:
          EXPECT_FLOAT_EQ(pos.y, 12);
          break;
      }
      picker->Hide();
    }
  }
}

// A row is marked only when both the path and the identity match the current drive; a match on one
// alone marks nothing.
TEST_F(DrivePicker, MarksOnlyTheRowWithTheCurrentPathAndIdentity) {
  place(10, 0, {600, 700});
  auto current = drive(3, "Drive 1", "SERIAL1");
  struct Case {
    const char* name;
    std::optional<safety::Device> current;
    int marked;  // -1: none
  };
  auto otherIdentity = current;
  otherIdentity.Identity = "usbstor#elsewhere";
  auto otherPath = current;
  otherPath.Path = "\\\\.\\PhysicalDrive9";
  const Case cases[] = {{"same drive", current, 1},
                        {"same path, other identity", otherIdentity, -1},
                        {"same identity, other path", otherPath, -1},
                        {"no current drive", std::nullopt, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(3, c.current ? &*c.current : nullptr);
    auto tiles = rows();
    ASSERT_EQ(tiles.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(tiles[i]->picker);
      EXPECT_EQ(tiles[i]->selected, i == c.marked) << i;
    }
    picker_->Hide();
  }
}

TEST_F(DrivePicker, ATapHidesThenReportsTheRowsLabel) {
  place(10, 0, {600, 700});
  open(3);
  // Each row keeps its own copy of the record.
  drives_[1].Name = "changed by the caller";
  auto tiles = rows();
  ASSERT_EQ(tiles.size(), 3u);
  ASSERT_NE(tiles[1]->Device(), nullptr);
  EXPECT_EQ(tiles[1]->Device()->Name, "Drive 1");

  driver().Tap(tiles[1]);
  ASSERT_TRUE(picked_.has_value());
  EXPECT_EQ(*picked_, "label 1");
  EXPECT_TRUE(hiddenWhenPicked_);
  // The title text is gone, so the picker has been removed from the window and not just hidden
  // behind something.
  EXPECT_EQ(driver().FindByText("Choose your USB drive"), nullptr);
}

TEST_F(DrivePicker, ATapOutsideHidesItWithoutAChoice) {
  place(10, 0, {600, 700});
  open(1);
  EXPECT_NE(driver().FindByText("Choose your USB drive"), nullptr);
  // The point is at the canvas's lower right corner, well away from the picker that opens below an
  // anchor near the top.
  driver().TapAt({590, 690});
  EXPECT_FALSE(picker_->Visible());
  EXPECT_FALSE(picked_.has_value());
}

}  // namespace
