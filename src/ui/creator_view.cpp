/*
 * Builds the creator window's widget tree once and records in a creatorView every widget that
 * later changes. newCreatorView creates the record, and each helper below stores its changing
 * widgets in the record and returns only the subtree for the tree. The rail and main panel are
 * then put under creatorLayout, and everything that belongs to later states is hidden before the
 * view is returned. The Drive details button reaches toggleDriveDetails through weak pointers, so
 * the tree never holds the record alive.
 */
#include "ui/creator_view.h"

#include <fmt/format.h>

#include "gui/app.h"
#include "gui/container.h"
#include "gui/icon.h"
#include "gui/scroll.h"
#include "gui/separator.h"
#include "ui/assets.h"
#include "ui/brand_data.h"
#include "ui/outline.h"
#include "ui/presentation.h"
#include "ui/texts.h"
#include "ui/theme.h"

namespace ui {
namespace {

// Every picture in the view goes through here, so its fill mode and minimum size are set in one
// place. When no size is passed, the minimum is an empty gui::Size.
std::shared_ptr<gui::Image> image(gui::ResourcePtr resource, gui::ImageFill fill, gui::Size min = {}) {
  auto picture = gui::NewImageFromResource(std::move(resource));
  picture->FillMode = fill;
  picture->SetMinSize(min);
  return picture;
}

// The tap handler starts null; the Drive details button gets its handler further down in
// driveForm.
std::shared_ptr<gui::Button> lowButton(std::string text, gui::ResourcePtr icon) {
  auto button = gui::NewButtonWithIcon(std::move(text), std::move(icon), nullptr);
  button->Importance = gui::Importance::Low;
  return button;
}

// Keeps the label in the record and returns the object placed in the tree.
gui::CanvasObjectPtr label(std::shared_ptr<gui::Label>& field, std::string text, float size, bool muted) {
  auto pair = copyLabel(std::move(text), size, muted);
  field = pair.label;
  return pair.wrapper;
}

// The stretched panel image sits under a Border in a Stack, so the logo and copy are pinned to the
// top, the product line to the bottom, and a spacer takes the height between them.
gui::CanvasObjectPtr brandRail() {
  auto panel = image(brandPanelResource(), gui::ImageFill::Stretch);
  auto logo = image(whiteLogoResource(), gui::ImageFill::Contain, {160, 43});
  auto logoRow = pad(gui::NewHBox({logo, gui::NewSpacer()}), 34, 0, 28, 28);
  auto copy = pad(gui::NewVBox({railCopy("Ready for\nyour next shift.", 34, false), gap(1, 7),
                                railCopy("Create your installation USB.\nBring Korvale to your counter.", 14, true)}),
                  55, 0, 28, 28);
  // The version line comes from versionText and buildText in brand data.
  auto foot = pad(gui::NewVBox({railCopy("Tarlume USB Creator", 11, true),
                                railCopy(fmt::format("Version {} / Build {}", versionText, buildText), 11, true)}),
                  0, 24, 28, 28);
  auto top = gui::NewVBox({logoRow, copy});
  return gui::NewStack({panel, gui::NewBorder(top, foot, nullptr, nullptr, {gui::NewSpacer()})});
}

// The icon sits at the left and the size at the right. The fixed title and the release info share
// the middle, and the info starts at kCheckingRelease until a check result replaces it.
gui::CanvasObjectPtr releaseRow(creatorView& view) {
  auto icon = pad(gui::NewIcon(outlineIcon("image.svg")), 0, 0, 0, 9);
  auto size = label(view.releaseSize, "", 12, true);
  view.releaseSize->Wrapping = gui::TextWrap::Off;
  auto title = copyLabel("Korvale 2.0", 14, false).wrapper;
  auto info = label(view.releaseInfo, kCheckingRelease, 12, true);
  return gui::NewBorder(nullptr, nullptr, icon, size, {gui::NewVBox({title, info})});
}

// Unlike the other helpers, this takes the shared_ptr because the details handler needs a weak_ptr
// to the record.
gui::CanvasObjectPtr driveForm(const std::shared_ptr<creatorView>& view) {
  creatorView& v = *view;
  v.scanSpinner = gui::NewActivity();
  v.scanSpinner->Hide();
  v.refresh = lowButton(kRefresh, outlineIcon("refresh.svg"));
  auto refresh = quiet(v.refresh);
  // While scanning Refresh has no icon and the row would shrink: a strut keeps the
  // height it has with its icon, so the drive form does not jump with every scan.
  auto strut = gap(1, refresh->MinSize().height);
  auto header =
      gui::NewBorder(nullptr, nullptr, nullptr, gui::NewStack({strut, gui::NewHBox({v.scanSpinner, refresh})}),
                     {copyLabel("Your USB drive", 13, false).wrapper});

  v.tile = newDriveTile();
  auto feedback = label(v.scanFeedback, "", 11, true);

  auto detailsText = copyLabel("", 11, true);
  detailsText.wrapper->Hide();
  v.details = lowButton(kDriveDetails, nullptr);
  // The record owns the details button and the button owns this closure, so strong captures would
  // form a cycle. The label and wrapper live only in the tree.
  v.details->OnTapped = [weakView = std::weak_ptr<creatorView>(view),
                         weakText = std::weak_ptr<gui::Label>(detailsText.label),
                         weakWrapper = std::weak_ptr<gui::CanvasObject>(detailsText.wrapper)] {
    auto owner = weakView.lock();
    auto text = weakText.lock();
    auto wrapper = weakWrapper.lock();
    // A tap after any of the three is gone does nothing.
    if (owner && text && wrapper) toggleDriveDetails(*owner, *text, *wrapper);
  };
  // The details button sits on its own row with the hidden details text under it;
  // toggleDriveDetails flips only that text.
  v.detailsBox = gui::NewVBox({gui::NewHBox({quiet(v.details), gui::NewSpacer()}), detailsText.wrapper});

  auto shield = pad(gui::NewIcon(outlineIcon("shield.svg")), 2, 0, 0, 5);
  v.safety = gui::NewBorder(nullptr, nullptr, shield, nullptr, {copyLabel(kSafetyNote, 12, true).wrapper});

  return gui::NewVBox({header, v.tile, feedback, v.detailsBox, gap(1, 8), v.safety});
}

// Each step is numbered from 1 and takes its name at the same index, filling all three slots of
// view.steps in Download, Write, Verify order.
gui::CanvasObjectPtr stepsRow(creatorView& view) {
  const char* names[] = {"Download", "Write", "Verify"};
  gui::Objects cells;
  for (int i = 0; i < 3; ++i) {
    view.steps[i] = newPhaseStep(i + 1, names[i]);
    cells.push_back(view.steps[i]);
  }
  return gui::NewGridWithColumns(3, cells);
}

// The percent sits in a fixed 42 by 20 cell at the right, with no wrapping, monospace digits and
// trailing alignment, so a changing value never moves the status text.
gui::CanvasObjectPtr progressBox(creatorView& view) {
  auto percent = label(view.percent, "", 13, false);
  view.percent->Wrapping = gui::TextWrap::Off;
  view.percent->TextStyle.monospace = true;
  view.percent->Alignment = gui::TextAlign::Trailing;
  auto status = label(view.status, kConnectDrive, 13, false);
  auto statusRow = gui::NewBorder(nullptr, nullptr, nullptr, gui::NewGridWrap({42, 20}, {percent}), {status});

  view.progress = newSlimProgress();
  auto notes = label(view.notes, "", 11, true);
  view.notes->TextStyle.monospace = true;
  // The skip button is built hidden; the view's state methods decide when it shows.
  view.skip = lowButton(kSkipVerification, nullptr);
  view.skip->Hide();
  return gui::NewVBox({statusRow, gap(1, 3), view.progress, gap(1, 3), notes, gui::NewHBox({quiet(view.skip)})});
}

// The card is a rounded, accent-stroked rectangle stacked under the icon and texts, which open
// with the verified and remove-now messages.
gui::CanvasObjectPtr completionBox(creatorView& view) {
  auto card = gui::NewRectangle(appColor("selection"));
  card->CornerRadius = 12;
  card->StrokeColor = appColor(std::string(kAccentColorName));
  card->StrokeWidth = 1;

  view.completionIcon = image(outlineIcon("success.svg"), gui::ImageFill::Contain, {48, 48});
  auto icon = pad(gui::NewCenter({view.completionIcon}), 0, 0, 0, 16);
  auto title = label(view.completionTitle, kVerifiedEjected, 18, false);
  auto body = label(view.completionBody, kRemoveNow, 14, false);
  auto text = gui::NewVBox({title, gap(1, 4), body});
  auto cardBody = pad(gui::NewBorder(nullptr, nullptr, icon, nullptr, {text}), 22, 22, 20, 20);
  return gui::NewVBox({pad(gui::NewStack({pad(card, 1, 1, 1, 1), cardBody}), 0, 0, 0, 8)});
}

// Create starts disabled, so nothing can start before a drive is chosen; the demo's driveChosen
// enables it.
gui::CanvasObjectPtr actionArea(creatorView& view) {
  view.create = gui::NewButton(kCreate, nullptr);
  view.create->Importance = gui::Importance::High;
  view.create->Disable();
  view.createBox = pill(view.create);

  view.cancel = gui::NewButton(kCancel, nullptr);
  view.cancel->Importance = gui::Importance::Medium;
  auto note = label(view.actionNote, kStopBeforeWriting, 12, true);
  // The stop note and the Cancel pill share one row; that row is hidden at build time, below in
  // newCreatorView.
  view.cancelBox = gui::NewBorder(nullptr, nullptr, nullptr, pill(view.cancel), {note});

  auto platform = label(view.platform, "Windows 64-bit", 11, true);
  view.platform->Wrapping = gui::TextWrap::Off;
  auto footer = label(view.footer, kFooter, 11, true);
  auto footerRow = gui::NewBorder(nullptr, nullptr, nullptr, platform, {footer});
  return gui::NewVBox({view.createBox, view.cancelBox, gap(1, 12), gui::NewSeparator(), gap(1, 5), footerRow});
}

}  // namespace

// The caller still has to place view->content in the window.
std::shared_ptr<creatorView> newCreatorView(const std::shared_ptr<gui::Window>& window, bool practice) {
  auto view = std::make_shared<creatorView>();
  creatorView& v = *view;
  v.window = window;
  v.dry = practice;
  // The select starts with no options and no handler. It is never placed in the tree.
  v.selection = gui::NewSelect({}, nullptr);

  auto heading = label(v.heading, kHeading, 25, false);
  auto intro = label(v.intro, kIntro, 14, true);
  // The drive form and the completion box sit in the same place in the column, and only the drive
  // form starts visible.
  v.driveForm = driveForm(view);
  v.completionBox = completionBox(v);
  v.stepsRow = stepsRow(v);
  v.progressBox = progressBox(v);
  auto errorText = label(v.errorText, "", 12, true);
  v.errorBox = gui::NewVBox({errorText});

  v.column = gui::NewVScroll(
      gui::NewVBox({heading, gap(1, 1), intro, gap(1, 14), releaseRow(v), gap(1, 14), gui::NewSeparator(), gap(1, 13),
                    v.driveForm, v.completionBox, gap(1, 14), v.stepsRow, gap(1, 9), v.progressBox, v.errorBox}));
  // The action area is the Border's bottom, so Create, Cancel and the footer stay in view while
  // the column above scrolls.
  auto mainPanel = pad(gui::NewBorder(nullptr, actionArea(v), nullptr, nullptr, {v.column}), 32, 22, 34, 34);
  // The rail must be the first child and the panel the second: creatorLayout places them by index.
  v.content = gui::NewContainerWithLayout(std::make_shared<creatorLayout>(), {brandRail(), mainPanel});

  // Hiding these leaves the start state of heading, release row, drive form and steps.
  v.progress->Hide();
  v.progressBox->Hide();
  v.errorBox->Hide();
  v.cancelBox->Hide();
  v.completionBox->Hide();
  if (practice) {
    v.releaseInfo->SetText(kPracticeRelease);
    v.footer->SetText(kPracticeFooter);
  }
  return view;
}

// The children are ignored; the minimum is always kMinSize.
gui::Size creatorLayout::MinSize(const gui::Objects&) { return kMinSize; }

// For an 850-wide window the rail gets 0 to 252 and the panel starts at 252 with a width of 598,
// both at full height.
void creatorLayout::Layout(const gui::Objects& objects, gui::Size size) {
  // The view always gives exactly the rail and the main panel.
  if (objects.size() != 2) return;
  objects[0]->Move({0, 0});
  objects[0]->Resize({kRailWidth, size.height});
  objects[1]->Move({kRailWidth, 0});
  objects[1]->Resize({size.width - kRailWidth, size.height});
}

void toggleDriveDetails(const creatorView& view, gui::Label& text, gui::CanvasObject& wrapper) {
  const ::safety::Device* drive = view.tile->Device();
  if (!drive) return;
  // The text is rewritten from the tile's current drive on every tap, even when hiding, so
  // reopening always shows the drive shown at that moment.
  text.SetText(driveDetailsText(*drive));
  if (wrapper.Visible()) {
    wrapper.Hide();
  } else {
    wrapper.Show();
  }
  // The whole content is refreshed so the column lays out again around the text that appeared or
  // disappeared. A null content is skipped.
  if (view.content) view.content->Refresh();
}

}  // namespace ui
