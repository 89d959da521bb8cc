/*
 * Builds the erase and stop confirmations as modal pop-ups whose content is a padded vertical
 * stack of labels, an optional drive card and a right-aligned row of two buttons. Each
 * confirmation makes one shared onceOnly state, and both buttons and the Escape handler answer
 * through it, so whichever fires first hides the pop-up and reports, and the rest do nothing.
 * sizedModal links that state to the pop-up and fixes the pop-up's size from confirmationWidth and
 * the content's height at that width. The stop confirmation takes its four texts from wordingFor,
 * chosen by the stage name.
 */
#include "ui/dialogs.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "gui/button.h"
#include "gui/container.h"
#include "gui/label.h"
#include "gui/layout.h"
#include "imaging/engine.h"
#include "release/types.h"
#include "ui/outline.h"
#include "ui/presentation.h"
#include "ui/theme.h"

namespace ui {
namespace {

// Shared by a confirmation's two buttons: the first press hides the pop-up, then
// answers; every later press does nothing.
struct onceOnly {
  // Weak, because the pop-up owns the content and its buttons, whose handlers own this state; a
  // strong pointer here would keep all of them alive in a cycle.
  std::weak_ptr<gui::PopUp> popUp;
  // Set before the callback runs, so a second press that arrives during or after the callback is
  // ignored.
  bool answered = false;
  std::function<void(bool)> onChoice;

  static void answer(const std::shared_ptr<onceOnly>& self, bool value) {
    // The window may drop the hidden pop-up (and with it these buttons) at once.
    auto keep = self->popUp.lock();
    // One hidden by its caller (the stage moved on) never answers.
    if (self->answered || !keep || !keep->Visible()) return;
    self->answered = true;
    // Copied before Hide, since hiding may free the buttons whose handlers hold this state and,
    // with it, onChoice.
    auto callback = self->onChoice;
    keep->Hide();
    if (callback) callback(value);
  }
};

std::shared_ptr<gui::Button> answerButton(const std::shared_ptr<onceOnly>& state, std::string text, bool value,
                                          gui::Importance importance) {
  // Each button captures the state by value, so the state lives as long as either button does.
  auto button = gui::NewButton(std::move(text), [state, value] { onceOnly::answer(state, value); });
  button->Importance = importance;
  return button;
}

// A modal pop-up of the confirmation width and the content's height at that width.
std::shared_ptr<gui::PopUp> sizedModal(const std::shared_ptr<gui::Window>& window, const gui::CanvasObjectPtr& content,
                                       const std::shared_ptr<onceOnly>& state) {
  auto popUp = gui::NewModalPopUp(content, window);
  // Filled in only now, because the pop-up is created after the buttons that share this state.
  state->popUp = popUp;
  // Escape gives the answer that changes nothing: "Go back" or keep going.
  popUp->OnEscaped = [weak = std::weak_ptr<onceOnly>(state)] {
    // A lock that fails means the buttons and their state are gone, and Escape does nothing.
    if (auto self = weak.lock()) onceOnly::answer(self, false);
  };
  // Wrapped labels report no minimum width: the size is given explicitly, once.
  const float width = confirmationWidth(window->CanvasSize().width);
  // With a canvas 400 wide, the width is min(440, 368) = 368, and the height is whatever the
  // content needs at 368.
  popUp->Resize({width, gui::MinSizeForWidth(content, width).height});
  return popUp;
}

// Returns the label and writes its wrapper to the out-parameter; driveCard keeps only the wrapper.
std::shared_ptr<gui::Label> singleLine(std::string text, float size, bool muted, gui::CanvasObjectPtr& wrapper,
                                       gui::TextTruncation truncation) {
  auto pair = copyLabel(std::move(text), size, muted);
  pair.label->Wrapping = gui::TextWrap::Off;
  pair.label->Truncation = truncation;
  wrapper = pair.wrapper;
  return pair.label;
}

std::shared_ptr<gui::Image> iconImage(const char* name, gui::Size min) {
  auto picture = gui::NewImageFromResource(outlineIcon(name));
  picture->FillMode = gui::ImageFill::Contain;
  picture->SetMinSize(min);
  return picture;
}

// The serial, or the path's final element for a record without one.
std::string driveIdentifier(const safety::Device& drive) {
  if (!drive.Serial.empty()) return drive.Serial;
  // Both separators are accepted: "/dev/sdb" gives "sdb", and "\\.\PhysicalDrive1" gives
  // "PhysicalDrive1".
  auto slash = drive.Path.find_last_of("\\/");
  return slash == std::string::npos ? drive.Path : drive.Path.substr(slash + 1);
}

gui::CanvasObjectPtr driveCard(const safety::Device& drive) {
  auto background = gui::NewRectangle(appColor("inputBackground"));
  background->CornerRadius = 9;

  gui::CanvasObjectPtr name, identifier, capacity;
  singleLine(drive.Name, 14, false, name, gui::TextTruncation::Ellipsis);
  singleLine("Drive identifier: " + driveIdentifier(drive), 11, true, identifier, gui::TextTruncation::Ellipsis);
  // Capacity is in bytes, in decimal gigabytes: 16008609792 gives "16.0 GB".
  singleLine(fmt::format("{:.1f} GB", static_cast<double>(drive.Capacity) / 1e9), 13, false, capacity,
             gui::TextTruncation::Off);

  // The icon sits on the left, the capacity on the right, and the name above the identifier in the
  // middle; the Stack draws the rounded background under the padded row.
  auto icon = pad(gui::NewCenter({iconImage("usb.svg", {24, 28})}), 0, 0, 0, 12);
  auto right = pad(gui::NewVBox({capacity}), 0, 0, 12, 0);
  auto centre = gui::NewVBox({name, gap(1, 3), identifier});
  return gui::NewStack({background, pad(gui::NewBorder(nullptr, nullptr, icon, right, {centre}), 14, 14, 14, 14)});
}

struct stopWording {
  const char* title;
  const char* body;
  const char* stop;
  const char* keep;
};

// The stage string is compared with the imaging and release stage constants; any other value gets
// the generic wording at the end.
stopWording wordingFor(std::string_view stage) {
  if (stage == imaging::StageWriting) {
    return {"Stop writing to this USB?",
            "The USB will be incomplete. You'll need to create it again before installing Korvale.", "Stop writing",
            "Keep writing"};
  }
  if (stage == imaging::StageVerifying) {
    return {"Stop USB verification?",
            "Writing is complete, but the USB has not finished verification. Stopping will end this attempt "
            "without a verified result.",
            "Stop verification", "Keep verifying"};
  }
  // A retry is worded as the download it repeats.
  if (stage == release::StageDownloading || stage == release::StageRetrying) {
    return {"Stop downloading Korvale?", "The download will stop. Nothing has been written to your USB.",
            "Stop download", "Keep downloading"};
  }
  return {"Stop preparing this USB?",
          "The current operation will stop. Keep the USB connected until it finishes stopping.", "Stop", "Keep going"};
}

}  // namespace

// An 800-wide canvas gives 440; a 400-wide one gives 368, leaving 16 on each side.
float confirmationWidth(float canvasWidth) { return std::min(440.0f, canvasWidth - 32); }

std::shared_ptr<gui::PopUp> newEraseConfirmation(const std::shared_ptr<gui::Window>& window, safety::Device drive,
                                                 std::function<void(bool)> onChoice) {
  auto state = std::make_shared<onceOnly>();
  state->onChoice = std::move(onChoice);

  auto alert = pad(gui::NewCenter({iconImage("alert.svg", {23, 23})}), 0, 0, 0, 10);
  auto titleRow =
      gui::NewBorder(nullptr, nullptr, alert, nullptr, {copyLabel("Erase this USB drive?", 20, false).wrapper});
  auto body = copyLabel("All files on this drive will be permanently erased. Save anything you need before continuing.",
                        13, true);
  auto back = answerButton(state, "Go back", false, gui::Importance::Medium);
  // Erasing is the high-importance answer, drawn as a danger pill to the right of "Go back".
  auto erase = answerButton(state, "Erase and create USB", true, gui::Importance::High);
  auto buttons = gui::NewHBox({gui::NewSpacer(), pill(back), gap(1, 4), dangerPill(erase)});

  auto content =
      pad(gui::NewVBox({titleRow, gap(1, 8), body.wrapper, gap(1, 12), driveCard(drive), gap(1, 16), buttons}), 24, 20,
          24, 24);
  return sizedModal(window, content, state);
}

std::shared_ptr<gui::PopUp> newStopConfirmation(const std::shared_ptr<gui::Window>& window, std::string_view stage,
                                                std::function<void(bool)> onChoice) {
  auto state = std::make_shared<onceOnly>();
  state->onChoice = std::move(onChoice);
  const stopWording words = wordingFor(stage);

  // Stopping is the danger pill, but "keep" gets the high importance, so continuing stays the
  // emphasised choice.
  auto stop = answerButton(state, words.stop, true, gui::Importance::Medium);
  auto keep = answerButton(state, words.keep, false, gui::Importance::High);
  auto buttons = gui::NewHBox({gui::NewSpacer(), dangerPill(stop), gap(1, 8), pill(keep)});
  auto content =
      pad(gui::NewVBox({copyLabel(words.title, 20, false).wrapper, gap(1, 8), copyLabel(words.body, 14, true).wrapper,
                        gap(1, 8), copyLabel("Keep the USB connected until stopping finishes.", 12, true).wrapper,
                        gap(1, 18), buttons}),
          24, 24, 24, 24);
  return sizedModal(window, content, state);
}

}  // namespace ui
