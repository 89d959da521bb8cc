/*
 * Exercises the USB-creator view in a headless window. Each test builds a fresh view through the
 * fixture and drives it with SetDevice, SetScanning, SetBusy, Update, SetResult and ResetResult,
 * or with simulated taps, scrolls and focus. It then checks visibility, enabled state, texts, step
 * phases and laid-out geometry. Update carries a stage name with done and total counts, and the
 * view derives the notes line, percent, step phases and Cancel wording from it. SetResult then
 * swaps the progress area for the error block or the completion card, and table-driven cases cover
 * the stages and the outcomes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "device/mock.h"
#include "gui/container.h"
#include "gui/label.h"
#include "gui/popup.h"
#include "imaging/engine.h"
#include "ui/creator_view.h"
#include "ui/practice.h"
#include "ui/tests/view_fixture.h"

namespace {

using viewtest::drive;
using viewtest::findAll;

// Intro of the drive form; the outcome table and the reset test expect it back after a failure or
// a reset.
constexpr const char* kIntro = "Choose a USB drive. We'll prepare it with the latest Korvale installer.";

// Fixture over a headless window; each test calls build before touching view_, and a second build
// replaces view_ with a new view and shows that view's content.
class CreatorView : public viewtest::HeadlessWindow {
 protected:
  void build(bool practice = false) {
    // practice selects the practice variant, which the view reports through its dry flag.
    view_ = ui::newCreatorView(window_, practice);
    show(view_->content);
  }

  // Step states in the order Download, Write, Verify. In the stage table, downloading gives
  // {1,0,0}, writing {2,1,0} and verifying {2,2,1}, so a step moves from 0 to 1 to 2 as the run
  // passes it.
  std::array<int, 3> phases() const {
    return {view_->steps[0]->State(), view_->steps[1]->State(), view_->steps[2]->State()};
  }

  // The details text: the label of the second object of the details block.
  std::shared_ptr<gui::Label> detailsText() const {
    // The cast assumes detailsBox is a container; at() throws std::out_of_range if the block's
    // children change, failing the test at this point.
    auto box = std::dynamic_pointer_cast<gui::Container>(view_->detailsBox);
    return findAll<gui::Label>(box->GetObjects().at(1)).at(0);
  }
  // The second child itself; its visibility is what shows or hides the details lines.
  gui::CanvasObjectPtr detailsWrapper() const {
    return std::dynamic_pointer_cast<gui::Container>(view_->detailsBox)->GetObjects().at(1);
  }

  std::shared_ptr<ui::creatorView> view_;
};

// With no drive and no run, only the drive form, steps and footer show, Create starts disabled,
// and every flag and phase starts cleared.
TEST_F(CreatorView, FirstFrameShowsTheDriveFormWithCreateDisabled) {
  build();
  auto& v = *view_;
  // Objects of the scan, the run, the details and the outcome areas, each hidden at first.
  for (const gui::CanvasObjectPtr& hidden :
       {gui::CanvasObjectPtr(v.scanSpinner), detailsWrapper(), gui::CanvasObjectPtr(v.skip),
        gui::CanvasObjectPtr(v.progress), v.progressBox, v.errorBox, v.cancelBox, v.completionBox}) {
    EXPECT_FALSE(visible(hidden));
  }
  for (const gui::CanvasObjectPtr& shown :
       {gui::CanvasObjectPtr(v.heading), gui::CanvasObjectPtr(v.intro), gui::CanvasObjectPtr(v.releaseInfo),
        gui::CanvasObjectPtr(v.refresh), gui::CanvasObjectPtr(v.details), gui::CanvasObjectPtr(v.tile), v.safety,
        v.stepsRow, v.createBox, gui::CanvasObjectPtr(v.footer), gui::CanvasObjectPtr(v.platform)}) {
    EXPECT_TRUE(visible(shown));
  }
  EXPECT_FALSE(enabled(v.create));
  EXPECT_TRUE(enabled(v.refresh));
  EXPECT_TRUE(enabled(v.details));
  EXPECT_FALSE(visible(v.selection));
  EXPECT_EQ(v.tile->Device(), nullptr);
  EXPECT_FALSE(v.tile->picker);
  // dry is set only in practice mode, so a default build leaves it false.
  EXPECT_FALSE(v.failed || v.complete || v.busy || v.dry);
  EXPECT_EQ(v.lastStage, "");
  EXPECT_EQ(phases(), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(v.steps[0]->Name(), "Download");
  EXPECT_EQ(v.steps[1]->Name(), "Write");
  EXPECT_EQ(v.steps[2]->Name(), "Verify");

  // Only presence is checked here, not order: each expected text must appear somewhere among the
  // visible texts.
  auto texts = driver().VisibleTexts();
  for (const char* expected :
       {"Create your installation USB", kIntro, "Korvale 2.0", "Checking the latest release...", "Your USB drive",
        "Refresh", "Drive details", "Create installation USB", "Your download is checked before writing",
        "Windows 64-bit", "Tarlume USB Creator", "Version 0.1.4 / Build 13.1", "Ready for"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
  }
  // These texts are read directly from their labels, since some owners, such as the completion
  // card, are still hidden.
  EXPECT_EQ(text(v.status), "Connect a USB drive to get started.");
  EXPECT_EQ(text(v.actionNote), "You can stop before writing begins.");
  EXPECT_EQ(text(v.completionTitle), "Verified and safely ejected");
  EXPECT_EQ(text(v.completionBody), "You can remove the USB now.");
  EXPECT_EQ(text(v.cancel), "Cancel");
  EXPECT_EQ(text(v.skip), "Skip verification");
}

// Pairs the visible texts of both modes index by index, so the check relies on both views listing
// the same number of texts in the same order.
TEST_F(CreatorView, PracticeModeDiffersOnlyInReleaseInfoAndFooter) {
  build(false);
  auto normal = driver().VisibleTexts();
  build(true);
  auto practice = driver().VisibleTexts();
  EXPECT_TRUE(view_->dry);
  ASSERT_EQ(normal.size(), practice.size());
  std::vector<std::pair<std::string, std::string>> differ;
  for (std::size_t i = 0; i < normal.size(); ++i) {
    if (normal[i] != practice[i]) differ.emplace_back(normal[i], practice[i]);
  }
  EXPECT_EQ(differ,
            (std::vector<std::pair<std::string, std::string>>{
                {"Checking the latest release...", "Practice image / No physical USB writes"},
                {"Your download is checked before writing", "Practice mode. All writes use a temporary file."}}));
}

TEST_F(CreatorView, RailTakes252AndTheMainPanelTheRest) {
  build();
  // The window starts 850 wide: the rail keeps 252 and the main panel gets 850 - 252 = 598. After
  // a resize to 1000 the panel gets 748 while the rail stays 252, and both span the full height.
  EXPECT_EQ(view_->content->MinSize(), (gui::Size{780, 620}));
  auto parts = std::dynamic_pointer_cast<gui::Container>(view_->content)->GetObjects();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]->GetPosition(), (gui::Position{0, 0}));
  EXPECT_EQ(parts[0]->GetSize(), (gui::Size{252, 620}));
  EXPECT_EQ(parts[1]->GetPosition(), (gui::Position{252, 0}));
  EXPECT_EQ(parts[1]->GetSize(), (gui::Size{598, 620}));

  // LayoutNow applies the new size before the sizes are read.
  window_->Resize({1000, 700});
  window_->LayoutNow();
  EXPECT_EQ(parts[0]->GetSize(), (gui::Size{252, 700}));
  EXPECT_EQ(parts[1]->GetSize(), (gui::Size{748, 700}));
}

TEST_F(CreatorView, PercentSitsInAFixedCellRightOfTheStatus) {
  build();
  // A report of 100 of 100 gives the three-digit "100%", so the cell is checked while holding that
  // text.
  view_->SetBusy(true);
  view_->Update("Writing to USB", 100, 100);
  window_->LayoutNow();
  auto cell = view_->percent->Parent();
  EXPECT_EQ(cell->GetSize(), (gui::Size{42, 20}));
  EXPECT_EQ(view_->percent->Alignment, gui::TextAlign::Trailing);
  EXPECT_EQ(view_->percent->Wrapping, gui::TextWrap::Off);
  // In the 850-wide window the 42-wide cell must end 34 in from the right, at 816, so it starts at
  // 774.
  auto percentAt = driver().AbsolutePositionOf(view_->percent);
  auto statusAt = driver().AbsolutePositionOf(view_->status);
  // The percent's left edge lies past the status's last column, so the two never share columns.
  EXPECT_GT(percentAt.x, statusAt.x + view_->status->GetSize().width - 1);
  // The main panel's right inset is 34.
  EXPECT_FLOAT_EQ(percentAt.x + 42, 850 - 34);
}

// Whether `inner` lies wholly inside `outer`.
bool within(const gui::Rect& inner, const gui::Rect& outer) {
  // Comparisons are inclusive: shared edges count as inside, so a rectangle lies within itself.
  return inner.pos.x >= outer.pos.x && inner.pos.y >= outer.pos.y &&
         inner.pos.x + inner.size.width <= outer.pos.x + outer.size.width &&
         inner.pos.y + inner.size.height <= outer.pos.y + outer.size.height;
}

// On a screen with less room than the window's 620 units the main column scrolls. Each
// stage of a run shows the running step's line, and while verifying its Skip link, without
// scrolling by hand, even where the user had scrolled elsewhere; the heading above them
// shows as far as the room allows. Within a stage the column stays where the user scrolled
// it. While the column scrolls, everything in it, the percent figure and the drive tile
// included, lies left of the scroll bar.
TEST_F(CreatorView, OnASmallScreenARunKeepsItsStepInViewAndClearOfTheScrollBar) {
  // Two screen heights, both under the window's 620, under which the same run is played.
  struct screenCase {
    const char* name;
    // The canvas the screen leaves the view below the title and menu bars.
    float height;
    // Whether the column scrolls before the run, so that the user can scroll it down.
    bool scrollsBefore;
    // Whether the heading shows above the running step as the run starts.
    bool headingAtStart;
  } screens[] = {
      {"1024x600 with the taskbar", 505, true, false},
      {"1024x600 without a taskbar", 551, false, true},
  };
  // Each screen builds a fresh view, so no scroll state from the previous case carries over.
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.name);
    build();
    // Limits the room to 850 wide by the case's height, so the column scrolls once its content
    // passes that height.
    driver().SetScreenRoom({850, screen.height});
    const safety::Device chosen = drive(1);
    view_->SetDevice(&chosen);
    auto& scroll = view_->column;
    // An object counts as in view only when it is shown and its whole rectangle, in window
    // coordinates, lies inside the column's viewport.
    auto inView = [&](const gui::CanvasObjectPtr& object) {
      return visible(object) && within({driver().AbsolutePositionOf(object), object->GetSize()},
                                       {driver().AbsolutePositionOf(scroll), scroll->GetSize()});
    };
    // A negative amount scrolls down. The offset grows only if the content already overflows,
    // which holds on the 505 screen and not on the 551 one.
    driver().Scroll(driver().CentreOf(scroll), -10);
    ASSERT_EQ(scroll->Offset() > 0, screen.scrollsBefore);

    view_->SetBusy(true);
    view_->Update("Downloading Korvale", 10, 100);
    window_->LayoutNow();
    EXPECT_TRUE(inView(view_->status));
    EXPECT_TRUE(inView(view_->notes));
    EXPECT_EQ(inView(view_->heading), screen.headingAtStart);

    // The user scrolls up to read: further reports of the stage leave the column where the
    // wheel put it, and the next stage brings its line back, with the Skip button that
    // verification adds below the notes.
    auto readAtTheTop = [&](const std::string& stage) {
      // A positive amount scrolls up; the assert confirms the column reached offset 0 before the
      // reports.
      driver().Scroll(driver().CentreOf(scroll), 10);
      ASSERT_EQ(scroll->Offset(), 0);
      // Records whether the step area showed at the top; each later report of the same stage must
      // keep both the offset and that visibility unchanged.
      const bool stepInView = inView(view_->progressBox);
      for (int done : {70, 80, 90}) {
        view_->Update(stage, done, 100);
        window_->LayoutNow();
        EXPECT_EQ(scroll->Offset(), 0) << stage << " at " << done << "%";
        EXPECT_EQ(inView(view_->progressBox), stepInView) << stage << " at " << done << "%";
      }
    };
    readAtTheTop("Downloading Korvale");
    // A new stage brings the running step back into view despite the user's scroll to the top: its
    // status, percent, bar, notes and Skip link. A report of 65 of 100 shows "65%".
    view_->Update("Verifying installation USB", 65, 100);
    window_->LayoutNow();
    ASSERT_EQ(text(view_->percent), "65%");
    for (const gui::CanvasObjectPtr& object :
         {gui::CanvasObjectPtr(view_->status), gui::CanvasObjectPtr(view_->percent),
          gui::CanvasObjectPtr(view_->progress), gui::CanvasObjectPtr(view_->notes),
          gui::CanvasObjectPtr(view_->skip)}) {
      EXPECT_TRUE(inView(object)) << text(object);
    }
    // The scroll bar is taken to be the column's last child.
    auto bar = scroll->Children().back();
    ASSERT_TRUE(visible(bar));
    const float barLeft = driver().AbsolutePositionOf(bar).x;
    // The content, the percent and the tile must each end at or left of the bar, so none is drawn
    // under it.
    for (const gui::CanvasObjectPtr& object :
         {scroll->Content(), gui::CanvasObjectPtr(view_->percent), gui::CanvasObjectPtr(view_->tile)}) {
      EXPECT_LE(driver().AbsolutePositionOf(object).x + object->GetSize().width, barLeft);
    }
    // Verification scrolls the column on both screens: at its top the link lies below.
    readAtTheTop("Verifying installation USB");
    // Reports within the verify stage leave the column at the top, so the link stays out of view.
    EXPECT_FALSE(inView(view_->skip));
  }
}

// A 60-line error grows the error block past the window's 620 height, yet Create and the footer
// keep their first-frame positions. The block therefore scrolls inside the column while the action
// area stays outside it.
TEST_F(CreatorView, ALongErrorScrollsTheColumnWhileTheActionAreaStays) {
  build();
  auto createAt = driver().AbsolutePositionOf(view_->create);
  auto footerAt = driver().AbsolutePositionOf(view_->footer);
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += "line " + std::to_string(i) + "\n";
  view_->SetResult(base::Error::New(lines));
  window_->LayoutNow();
  EXPECT_EQ(driver().AbsolutePositionOf(view_->create), createAt);
  EXPECT_EQ(driver().AbsolutePositionOf(view_->footer), footerAt);
  // The footer also ends at least 22 above the bottom of the 620-high window.
  EXPECT_LE(footerAt.y + view_->footer->GetSize().height, 620 - 22);
  EXPECT_GT(view_->errorBox->GetSize().height, 620);
}

// Comparisons are strict, so rectangles that only share an edge do not overlap.
bool overlap(const gui::Rect& a, const gui::Rect& b) {
  return a.pos.x < b.pos.x + b.size.width && b.pos.x < a.pos.x + a.size.width && a.pos.y < b.pos.y + b.size.height &&
         b.pos.y < a.pos.y + a.size.height;
}

// The focus ring of a small low-key button: clear of its own words and icon, of every
// other text, and whole inside the scrolling column, while focus moves nothing.
TEST_F(CreatorView, QuietButtonFocusRingsKeepClearOfTextAndStayVisible) {
  // button is a pointer to member, so one case table covers three different buttons of the view.
  struct Case {
    const char* name;
    std::shared_ptr<gui::Button> ui::creatorView::*button;
    bool verifying;
  };
  const Case cases[] = {
      {"Drive details", &ui::creatorView::details, false},
      {"Refresh", &ui::creatorView::refresh, false},
      {"Skip verification", &ui::creatorView::skip, true},
  };
  const auto d = drive(2);
  for (const auto& c : cases) {
    // Each case runs once under the dark variant and once under the light one.
    for (gui::Variant variant : {gui::kVariantDark, gui::kVariantLight}) {
      SCOPED_TRACE(testing::Message() << c.name << " variant " << variant);
      // The variant is set before build, so the new view is laid out under it.
      app_->Settings().SetThemeVariant(variant);
      build();
      view_->SetDevice(&d);
      // Skip shows only while verifying, so that case starts a run and reports the verify stage
      // first; 810,000,000 of 1,620,000,000 is 50%.
      if (c.verifying) {
        view_->SetBusy(true);
        view_->Update("Verifying installation USB", 810'000'000, 1'620'000'000);
      }
      window_->LayoutNow();
      const auto& button = (*view_).*c.button;
      ASSERT_TRUE(visible(button));
      // Frame taken before focus; the expectation after Focus checks that focusing moves and
      // resizes nothing.
      const gui::Rect frame{driver().AbsolutePositionOf(button), button->GetSize()};
      driver().Focus(button);
      ASSERT_EQ(driver().Focused(), button);
      EXPECT_EQ((gui::Rect{driver().AbsolutePositionOf(button), button->GetSize()}), frame);

      std::vector<gui::Rect> clips, own, others;
      std::optional<gui::DrawOp> ring;
      bool ringClipped = false;
      // Walks the captured draw ops in order, keeping a stack of the open clips. Text and image
      // ops whose source's parent is the button count as its own and the rest as others. A stroked
      // rectangle from the button is taken as the ring and checked against every clip open at that
      // moment.
      for (const auto& op : driver().Capture()) {
        if (op.kind == gui::DrawOp::Kind::PushClip) clips.push_back(op.rect);
        if (op.kind == gui::DrawOp::Kind::PopClip) clips.pop_back();
        // An op without a source counts as not the button's.
        const bool mine = op.source && op.source->Parent() == button;
        if (op.kind == gui::DrawOp::Kind::Text || op.kind == gui::DrawOp::Kind::Image) {
          (mine ? own : others).push_back(op.rect);
        }
        if (mine && op.kind == gui::DrawOp::Kind::Rectangle && op.strokeWidth > 0) {
          // If the button draws several stroked rectangles, the last one is kept as the ring.
          ring = op;
          for (const auto& clip : clips) ringClipped = ringClipped || !within(op.rect, clip);
        }
      }
      ASSERT_TRUE(ring);
      EXPECT_FALSE(ringClipped);
      // The ring's inside less the clearance every side keeps from the words and icon.
      const float edge = ring->strokeWidth + 4;
      // For example, a stroke of 2 gives an inset of 6 on each side, so a 100 by 30 ring leaves an
      // 88 by 18 hole.
      const gui::Rect hole{{ring->rect.pos.x + edge, ring->rect.pos.y + edge},
                           {ring->rect.size.width - 2 * edge, ring->rect.size.height - 2 * edge}};
      ASSERT_FALSE(own.empty());
      for (const auto& r : own) EXPECT_TRUE(within(r, hole)) << r.pos << " " << r.size;
      // Other texts and icons must stay off the ring's full outer rectangle, not just its hole.
      for (const auto& r : others) EXPECT_FALSE(overlap(r, ring->rect)) << r.pos << " " << r.size;
    }
  }
}

// Each tap toggles the lines and writes them from the drive on the tile. With no drive the text
// stays empty and nothing shows.
TEST_F(CreatorView, DriveDetailsToggleWritesTheShownDrive) {
  build();
  auto details = detailsText();
  driver().Tap(view_->details);
  EXPECT_EQ(details->Text(), "");
  EXPECT_FALSE(visible(details));

  auto first = drive(2);
  view_->SetDevice(&first);
  driver().Tap(view_->details);
  EXPECT_TRUE(visible(details));
  // The escaped literal is the device path with its backslashes, then the serial on a second line;
  // the path's number follows the index passed to drive, 2 here and 5 below.
  EXPECT_EQ(details->Text(), "Device \\\\.\\PhysicalDrive2\nSerial 4C530001230918116");
  driver().Tap(view_->details);
  EXPECT_FALSE(visible(details));

  auto second = drive(5, "Lexar", "AAZ1");
  view_->SetDevice(&second);
  driver().Tap(view_->details);
  EXPECT_TRUE(visible(details));
  EXPECT_EQ(details->Text(), "Device \\\\.\\PhysicalDrive5\nSerial AAZ1");
}

// Open details are rewritten when SetDevice changes the drive, clearing the drive hides them, and
// closed details keep their old text.
TEST_F(CreatorView, OpenDetailsFollowTheDriveOnTheTile) {
  build();
  auto details = detailsText();
  auto first = drive(2);
  view_->SetDevice(&first);
  driver().Tap(view_->details);
  ASSERT_TRUE(visible(details));

  auto second = drive(5, "Lexar", "AAZ1");
  view_->SetDevice(&second);
  EXPECT_TRUE(visible(details));
  EXPECT_EQ(details->Text(), "Device \\\\.\\PhysicalDrive5\nSerial AAZ1");
  // The next tap writes the same drive and hides the lines.
  driver().Tap(view_->details);
  EXPECT_FALSE(visible(details));
  EXPECT_EQ(details->Text(), "Device \\\\.\\PhysicalDrive5\nSerial AAZ1");

  // Reopens the lines so that SetDevice(nullptr) is tried while they show.
  driver().Tap(view_->details);
  view_->SetDevice(nullptr);
  EXPECT_FALSE(visible(details));
  // Closed details stay as they are.
  view_->SetDevice(&first);
  EXPECT_FALSE(visible(details));
  EXPECT_EQ(details->Text(), "Device \\\\.\\PhysicalDrive5\nSerial AAZ1");
}

TEST_F(CreatorView, SetDeviceShowsDetailsOnlyWithADrive) {
  build();
  auto d = drive(3);
  view_->SetDevice(&d);
  ASSERT_NE(view_->tile->Device(), nullptr);
  EXPECT_EQ(*view_->tile->Device(), d);
  EXPECT_TRUE(visible(view_->details));
  view_->SetDevice(nullptr);
  EXPECT_EQ(view_->tile->Device(), nullptr);
  EXPECT_FALSE(visible(view_->details));
}

// Create is enabled first to show that scanning disables it. Ending the scan does not enable it
// again by itself.
TEST_F(CreatorView, ScanningDisablesTheDriveAreaAndLeavesCreateToTheScanResult) {
  build();
  view_->create->Enable();
  view_->SetScanning(true);
  EXPECT_EQ(text(view_->refresh), "Scanning\u2026");
  EXPECT_EQ(view_->refresh->Icon(), nullptr);
  EXPECT_FALSE(enabled(view_->refresh));
  EXPECT_TRUE(visible(view_->scanSpinner));
  EXPECT_TRUE(view_->scanSpinner->Running());
  EXPECT_FALSE(enabled(view_->tile));
  EXPECT_TRUE(view_->tile->scanning);
  EXPECT_FALSE(enabled(view_->create));
  // The feedback line keeps this text after the scan ends, as the last check shows.
  EXPECT_EQ(text(view_->scanFeedback), "Checking connected USB drives\u2026");

  view_->SetScanning(true);  // again: the spinner keeps turning
  EXPECT_TRUE(view_->scanSpinner->Running());

  view_->SetScanning(false);
  EXPECT_EQ(text(view_->refresh), "Refresh");
  ASSERT_NE(view_->refresh->Icon(), nullptr);
  EXPECT_EQ(view_->refresh->Icon()->Name(), "refresh.svg");
  EXPECT_TRUE(enabled(view_->refresh));
  EXPECT_FALSE(visible(view_->scanSpinner));
  EXPECT_FALSE(view_->scanSpinner->Running());
  EXPECT_TRUE(enabled(view_->tile));
  EXPECT_FALSE(view_->tile->scanning);
  EXPECT_FALSE(enabled(view_->create));
  EXPECT_EQ(text(view_->scanFeedback), "Checking connected USB drives\u2026");
}

// Refresh loses its icon while scanning; the drive form below must not jump up and back
// with every scan.
TEST_F(CreatorView, ScanningKeepsTheDriveFormInPlace) {
  build();
  // Lays out before each read so the position reflects the latest state.
  auto tileAt = [&] {
    window_->LayoutNow();
    return driver().AbsolutePositionOf(view_->tile);
  };
  auto before = tileAt();
  view_->SetScanning(true);
  EXPECT_EQ(tileAt(), before);
  view_->SetScanning(false);
  EXPECT_EQ(tileAt(), before);
}

TEST_F(CreatorView, BusyShowsTheRunningStateAndBackAgain) {
  build();
  // Skip is disabled and shown first, so the test proves SetBusy hides it and enables it again.
  view_->skip->Disable();
  view_->skip->Show();
  view_->SetBusy(true);
  EXPECT_FALSE(visible(view_->skip));
  EXPECT_TRUE(enabled(view_->skip));
  EXPECT_FALSE(enabled(view_->tile));
  EXPECT_FALSE(visible(view_->createBox));
  EXPECT_TRUE(visible(view_->cancelBox));
  EXPECT_TRUE(visible(view_->cancel));
  EXPECT_FALSE(visible(view_->safety));
  EXPECT_FALSE(visible(view_->detailsBox));
  EXPECT_TRUE(visible(view_->progress));
  EXPECT_TRUE(visible(view_->progressBox));
  EXPECT_FALSE(visible(view_->errorBox));
  EXPECT_EQ(text(view_->heading), "Preparing your installation USB");
  EXPECT_EQ(text(view_->intro), "We'll download, write and verify Korvale for you.");

  // Ending busy brings back the tile, the Create area, the safety note and the details block, and
  // hides the Cancel area.
  view_->SetBusy(false);
  EXPECT_TRUE(enabled(view_->tile));
  EXPECT_TRUE(visible(view_->createBox));
  EXPECT_FALSE(visible(view_->cancelBox));
  EXPECT_TRUE(visible(view_->safety));
  EXPECT_TRUE(visible(view_->detailsBox));
  // SetResult decides these.
  EXPECT_EQ(text(view_->heading), "Preparing your installation USB");
  EXPECT_TRUE(visible(view_->progressBox));
}

// One Update call and what it must show: status, notes line, step phases, percent text, Cancel
// label, action note and whether Skip shows.
struct StageCase {
  const char* stage;
  std::int64_t done;
  std::int64_t total;
  const char* notes;
  std::array<int, 3> phases;
  const char* percent;
  const char* cancel;
  const char* actionNote;
  bool skip;
};

constexpr const char* kStopBefore = "You can stop before writing begins.";
constexpr const char* kKeep = "Keep your USB connected.";

// Matching is by exact stage text. Stages outside the known set, including a lowercase spelling of
// the verify stage, fall back to the Keep note as notes, idle phases, an empty percent and the
// pre-write Cancel wording. Download rows with tiny counts still format: 12 of 20 bytes reads "0
// MB of 0.00 GB" but 60%.
const StageCase kStages[] = {
    {"Checking cached Korvale",
     0,
     1'620'000'000,
     "Using the downloaded ISO after checking its checksum",
     {1, 0, 0},
     "0%",
     "Cancel",
     kStopBefore,
     false},
    {"Download interrupted. Retrying...",
     0,
     1'620'000'000,
     "Starting a fresh download. You can still cancel.",
     {1, 0, 0},
     "0%",
     "Cancel",
     kStopBefore,
     false},
    {"Downloading Korvale",
     250'000'000,
     4'000'000'000,
     "   250 MB of 4.00 GB",
     {1, 0, 0},
     "6%",
     "Cancel",
     kStopBefore,
     false},
    {"Downloading Korvale", 12, 20, "     0 MB of 0.00 GB", {1, 0, 0}, "60%", "Cancel", kStopBefore, false},
    {"Writing to USB",
     648'000'000,
     1'620'000'000,
     "0.65 GB of 1.62 GB / Download verified",
     {2, 1, 0},
     "40%",
     "Stop...",
     kKeep,
     false},
    {"Verifying installation USB",
     810'000'000,
     1'620'000'000,
     "0.81 GB of 1.62 GB / Checking the written data",
     {2, 2, 1},
     "50%",
     "Stop...",
     kKeep,
     true},
    {"Preparing your USB", 0, 1, kKeep, {0, 0, 0}, "", "Cancel", kStopBefore, false},
    {"Ready", 1, 1, kKeep, {0, 0, 0}, "", "Cancel", kStopBefore, false},
    {"Waiting for administrator permission", 0, 1, kKeep, {0, 0, 0}, "", "Cancel", kStopBefore, false},
    {"verifying installation usb", 1, 2, kKeep, {0, 0, 0}, "", "Cancel", kStopBefore, false},
};

// All rows report into one busy view in table order, so each row also checks that the previous
// row's state is replaced. Example: 648,000,000 of 1,620,000,000 gives 0.4, shown as "40%" and
// "0.65 GB of 1.62 GB".
TEST_F(CreatorView, EachStageSetsNotesPhasesCancelAndSkip) {
  build();
  view_->SetBusy(true);
  for (const auto& c : kStages) {
    SCOPED_TRACE(c.stage);
    view_->Update(c.stage, c.done, c.total);
    EXPECT_EQ(view_->lastStage, c.stage);
    EXPECT_EQ(text(view_->status), c.stage);
    EXPECT_EQ(text(view_->notes), c.notes);
    EXPECT_EQ(phases(), c.phases);
    EXPECT_EQ(text(view_->percent), c.percent);
    EXPECT_EQ(text(view_->cancel), c.cancel);
    EXPECT_EQ(text(view_->actionNote), c.actionNote);
    EXPECT_EQ(visible(view_->skip), c.skip);
    // The bar takes the plain ratio even for stages outside the table.
    EXPECT_DOUBLE_EQ(view_->progress->Value, static_cast<double>(c.done) / static_cast<double>(c.total));
  }
}

// A report of 0 of 0 keeps the previous bar value and percent (1 of 4, 25%) instead of taking a
// ratio, while the notes line is rebuilt from the zero counts.
TEST_F(CreatorView, ReportsWithoutATotalKeepTheBarAndPercentage) {
  build();
  view_->SetBusy(true);
  view_->Update("Writing to USB", 1, 4);
  view_->Update("Writing to USB", 0, 0);
  EXPECT_DOUBLE_EQ(view_->progress->Value, 0.25);
  EXPECT_EQ(text(view_->percent), "25%");
  EXPECT_EQ(text(view_->notes), "0.00 GB of 0.00 GB / Download verified");
  // A stage outside the table empties the percentage all the same.
  view_->Update("Preparing your USB", 0, 0);
  EXPECT_DOUBLE_EQ(view_->progress->Value, 0.25);
  EXPECT_EQ(text(view_->percent), "");
}

// A report of 3 of 2 caps the bar at 1.0, but the percent shows the uncapped 150%.
TEST_F(CreatorView, DoneAboveTotalFillsTheBarAndShowsTheRealPercentage) {
  build();
  view_->SetBusy(true);
  view_->Update("Writing to USB", 3, 2);
  EXPECT_DOUBLE_EQ(view_->progress->Value, 1.0);
  EXPECT_EQ(text(view_->percent), "150%");
}

// Neither SetResult nor ResetResult clears lastStage.
TEST_F(CreatorView, LastStageSurvivesTheEndOfARun) {
  build();
  view_->SetBusy(true);
  view_->Update("Verifying installation USB", 1, 2);
  view_->Update("Verifying installation USB", 2, 2);
  EXPECT_TRUE(visible(view_->skip));
  view_->SetResult({});
  view_->ResetResult();
  EXPECT_EQ(view_->lastStage, "Verifying installation USB");
}

// The practice run's simulated download on the notes line reads as a real one: megabytes
// of the practice image, never "0 MB of 0.00 GB".
TEST_F(CreatorView, PracticeDownloadNotesCountTheImage) {
  build(true);
  view_->SetBusy(true);
  // The mock drive is the practice run's target; creation returns an expected-like result, so its
  // error message is printed on failure.
  auto drive = device::NewMock();
  ASSERT_TRUE(drive) << drive.error().message();
  // The cancel function stops the practice run once 21 download notes are collected.
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  std::vector<std::string> notes;
  base::Error err = ui::practice(ctx, *drive, device::Mock::Record(),
                                 [&](std::string_view stage, std::int64_t done, std::int64_t total) {
                                   // The engine's stages have lines of their own.
                                   if (stage != "Downloading Korvale") return;
                                   view_->Update(stage, done, total);
                                   notes.push_back(text(view_->notes));
                                   if (notes.size() == 21) cancel();
                                 });
  // Stopping through the context makes the practice run return a cancellation error, which the
  // test expects.
  EXPECT_TRUE(base::Is(err, base::ErrCanceled)) << err.message();
  (void)(*drive)->Dispose();  // only the test's own simulated drive is lost if it stays
  ASSERT_EQ(notes.size(), 21u);
  // Megabytes of a 0.02 GB image climb from 0 at the first report to 9 at the eleventh and 18 at
  // the twenty-first, and the percent reads 100% at the end.
  EXPECT_EQ(notes.front(), "     0 MB of 0.02 GB");
  EXPECT_EQ(notes[10], "     9 MB of 0.02 GB");
  EXPECT_EQ(notes.back(), "    18 MB of 0.02 GB");
  EXPECT_EQ(text(view_->percent), "100%");
}

// Below 1,000,000,000 done bytes the amount is whole decimal megabytes, so 999,999,999 rounds to
// 1000 MB; from there it is two-decimal gigabytes. The total is always gigabytes. The done figure
// is padded to six characters, which 1234.57 overflows.
TEST(DownloadAmount, SwitchesFromMBToGBAtOneGigabyteDone) {
  EXPECT_EQ(ui::downloadAmount(999'999'999, 4'000'000'000), "  1000 MB of 4.00 GB");
  EXPECT_EQ(ui::downloadAmount(1'000'000'000, 4'000'000'000), "  1.00 GB of 4.00 GB");
  EXPECT_EQ(ui::downloadAmount(0, 1'620'000'000), "     0 MB of 1.62 GB");
  EXPECT_EQ(ui::downloadAmount(12'346'000'000, 999'000'000), " 12.35 GB of 1.00 GB");
  EXPECT_EQ(ui::downloadAmount(1'234'567'000'000, 2'000'000'000'000), "1234.57 GB of 2000.00 GB");
}

// Expected texts after a run ends with the given error. A null title marks a failure, and then
// body and icon go unused.
struct OutcomeCase {
  const char* name;
  bool practice;
  base::Error outcome;
  const char* heading;
  const char* intro;
  const char* title;  // nullptr: the card stays hidden
  const char* body;
  const char* icon;
  const char* footer;
  const char* create;
};

const base::Error kFailure = base::Error::New("could not lock volume E:; close the programs using it");
constexpr const char* kDefaultFooter = "Your download is checked before writing";
constexpr const char* kSkippedBody = "The USB has been released. Its contents were not checked by reading them back.";

// The skip error is a completion whether returned alone, wrapped with Errorf or joined with a
// second error, so the view matches it by identity. An error that only carries the same words is
// an ordinary failure.
std::vector<OutcomeCase> outcomes() {
  const auto& skipped = imaging::ErrVerificationSkipped;
  return {
      {"failure", false, kFailure, "Create your installation USB", kIntro, nullptr, nullptr, nullptr, kDefaultFooter,
       "Try again"},
      {"success",
       false,
       {},
       "USB created successfully",
       "Your Korvale installation USB is ready.",
       "Verified and safely ejected",
       "You can remove the USB now.",
       "success.svg",
       "Verified and safely ejected",
       "Create another USB"},
      {"practice success",
       true,
       {},
       "Practice completed successfully",
       "Your Korvale installation USB is ready.",
       "Practice image verified",
       "No physical USB was changed.",
       "success.svg",
       "Verified and safely ejected",
       "Create another USB"},
      {"skipped", false, skipped, "USB written", "Writing finished. USB verification was skipped.",
       "Verification skipped", kSkippedBody, "alert.svg", "USB written. Verification skipped.", "Create another USB"},
      {"practice skipped", true, skipped, "USB written", "Writing finished. USB verification was skipped.",
       "Verification skipped", kSkippedBody, "alert.svg", "USB written. Verification skipped.", "Create another USB"},
      {"skipped, wrapped", false, base::Errorf("write run: {}", skipped), "USB written",
       "Writing finished. USB verification was skipped.", "Verification skipped", kSkippedBody, "alert.svg",
       "USB written. Verification skipped.", "Create another USB"},
      {"skipped, joined with a second failure", false,
       base::Join({base::Errorf("operation: {}", skipped), base::Error::New("release sleep hold: refused")}),
       "USB written", "Writing finished. USB verification was skipped.", "Verification skipped", kSkippedBody,
       "alert.svg", "USB written. Verification skipped.", "Create another USB"},
      {"failure with the skip text only", false, base::Error::New("USB written; verification skipped"),
       "Create your installation USB", kIntro, nullptr, nullptr, nullptr, kDefaultFooter, "Try again"},
  };
}

// Each case runs up to the writing stage before SetResult, so the outcome replaces a live progress
// state.
TEST_F(CreatorView, EachOutcomeShowsItsTexts) {
  for (const auto& c : outcomes()) {
    SCOPED_TRACE(c.name);
    build(c.practice);
    view_->ResetResult();  // the practice footer gives way at the first drive choice
    view_->SetBusy(true);
    view_->Update("Writing to USB", 1, 2);
    view_->SetResult(c.outcome);
    // The failure cases are those with a null title.
    const bool failure = c.title == nullptr;

    EXPECT_EQ(view_->failed, failure);
    EXPECT_EQ(view_->complete, !failure);
    EXPECT_EQ(text(view_->heading), c.heading);
    EXPECT_EQ(text(view_->intro), c.intro);
    EXPECT_EQ(text(view_->footer), c.footer);
    EXPECT_EQ(text(view_->create), c.create);
    EXPECT_TRUE(enabled(view_->create));
    EXPECT_TRUE(visible(view_->createBox));
    EXPECT_FALSE(visible(view_->cancelBox));
    EXPECT_FALSE(visible(view_->progressBox));
    EXPECT_FALSE(visible(view_->skip));
    EXPECT_TRUE(enabled(view_->tile));
    EXPECT_EQ(visible(view_->errorBox), failure);
    // A failure keeps the drive form and steps for another try; a completion hides them behind the
    // card.
    EXPECT_EQ(visible(view_->driveForm), failure);
    EXPECT_EQ(visible(view_->completionBox), !failure);
    EXPECT_EQ(visible(view_->stepsRow), failure);
    if (failure) {
      EXPECT_EQ(text(view_->errorText), c.outcome.message());
      // After a failure the steps keep the writing stage's {2,1,0}, where the run stopped; a
      // completion marks all three done.
      EXPECT_EQ(phases(), (std::array<int, 3>{2, 1, 0}));
    } else {
      EXPECT_EQ(text(view_->completionTitle), c.title);
      EXPECT_EQ(text(view_->completionBody), c.body);
      ASSERT_NE(view_->completionIcon->Resource, nullptr);
      EXPECT_EQ(view_->completionIcon->Resource->Name(), c.icon);
      EXPECT_EQ(phases(), (std::array<int, 3>{2, 2, 2}));
    }
  }
}

// Create is disabled before and after SetResult, showing that ResetResult keeps it disabled rather
// than enabling it.
TEST_F(CreatorView, ResetResultReturnsToTheDriveForm) {
  build(true);
  view_->SetBusy(true);
  view_->Update("Verifying installation USB", 2, 2);
  view_->create->Disable();
  view_->SetResult({});
  view_->create->Disable();
  view_->ResetResult();
  EXPECT_FALSE(view_->failed);
  EXPECT_FALSE(view_->complete);
  EXPECT_FALSE(visible(view_->completionBox));
  EXPECT_TRUE(visible(view_->driveForm));
  EXPECT_FALSE(visible(view_->errorBox));
  EXPECT_TRUE(visible(view_->stepsRow));
  EXPECT_TRUE(visible(view_->safety));
  EXPECT_EQ(text(view_->footer), kDefaultFooter);
  EXPECT_EQ(text(view_->heading), "Create your installation USB");
  EXPECT_EQ(text(view_->intro), kIntro);
  EXPECT_EQ(text(view_->create), "Create installation USB");
  EXPECT_FALSE(enabled(view_->create));
  // The steps keep their states until the next run's first report.
  EXPECT_EQ(phases(), (std::array<int, 3>{2, 2, 2}));

  // The same reset also clears a failure and hides its error block.
  view_->SetResult(kFailure);
  view_->ResetResult();
  EXPECT_FALSE(view_->failed);
  EXPECT_FALSE(visible(view_->errorBox));
}

// ConfirmErase opens one modal overlay. Tapping its erase button calls the callback once with true
// and removes the overlay.
TEST_F(CreatorView, ConfirmEraseOpensTheConfirmationOverTheWindow) {
  build();
  int answers = 0;
  bool answer = false;
  view_->ConfirmErase(drive(2), [&](bool erase) {
    ++answers;
    answer = erase;
  });
  ASSERT_EQ(window_->Overlays().size(), 1u);
  EXPECT_TRUE(window_->Overlays()[0]->Modal());
  auto erase = driver().FindByText("Erase and create USB");
  ASSERT_NE(erase, nullptr);
  driver().Tap(erase);
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(answer);
  EXPECT_TRUE(window_->Overlays().empty());
}

}  // namespace
