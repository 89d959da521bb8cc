/*
 * Builds the standard modal dialogs as pop-ups holding a bold title, a wrapped message and a row
 * of buttons after a spacer. All buttons of one dialog share one answered flag and one callback.
 * Only the first tap hides the dialog and reports that button's value. Escaped and Answer act by
 * tapping the stored buttons. The dialog's width is at most 400 and leaves 32 spare in the window,
 * and its height is the content's minimum for that width.
 */
#include "gui/dialog.h"

#include <algorithm>

#include "gui/button.h"
#include "gui/container.h"
#include "gui/label.h"
#include "gui/window.h"

namespace gui {

// Built with no content, which MakeDialog sets once the buttons exist.
Dialog::Dialog(std::string title, std::string message, const std::shared_ptr<Window>& window)
    : PopUp(nullptr, window, true), title_(std::move(title)), message_(std::move(message)) {}

std::vector<std::string> Dialog::Buttons() const {
  std::vector<std::string> out;
  for (auto& b : buttons_) out.push_back(b->Text());
  return out;
}

bool Dialog::Escaped() {
  // Returns true even when there is no dismiss button, so Escape is always handled.
  if (dismiss_) dismiss_->Tapped({});
  return true;
}

bool Dialog::Answer(const std::string& caption) {
  // The first button with this caption wins.
  for (auto& b : buttons_) {
    if (b->Text() == caption) {
      b->Tapped({});
      return true;
    }
  }
  return false;
}

std::shared_ptr<Dialog> MakeDialog(const std::string& title, const std::string& message,
                                   std::vector<std::pair<std::string, bool>> buttons,
                                   std::function<void(bool)> onAnswer, const std::shared_ptr<Window>& window) {
  auto dialog = std::make_shared<Dialog>(title, message, window);
  auto heading = NewLabel(title);
  heading->TextStyle.bold = true;
  heading->SizeName = "subHeadingText";
  heading->Wrapping = TextWrap::Word;
  auto body = NewLabel(message);
  body->Wrapping = TextWrap::Word;

  // Shared through pointers so that every button's lambda sees one flag and one callback.
  auto answered = std::make_shared<bool>(false);
  auto callback = std::make_shared<std::function<void(bool)>>(std::move(onAnswer));
  Objects row{NewSpacer()};
  // A strong pointer here would make a cycle through buttons_ that keeps the dialog alive.
  std::weak_ptr<Dialog> weak = dialog;
  for (auto& [caption, value] : buttons) {
    bool v = value;
    auto button = NewButton(caption, [weak, answered, callback, v] {
      // Any tap after the first, on any button, does nothing.
      if (*answered) return;
      *answered = true;
      if (auto d = weak.lock()) d->Hide();
      if (*callback) (*callback)(v);
    });
    // Buttons with a true value take the High look.
    button->Importance = v ? Importance::High : Importance::Medium;
    dialog->buttons_.push_back(button);
    // The last false button, or the only button when there is one, answers Escape. That is "No"
    // for a confirmation and "OK" otherwise.
    if (!v || buttons.size() == 1) dialog->dismiss_ = button;
    row.push_back(button);
  }
  auto content = NewCustomPadded(20, 16, 20, 20, NewVBox({heading, body, NewHBox(row)}));
  // PopUp keeps its content from construction; a dialog builds it afterwards.
  dialog->SetContent(content);

  float width = 400;
  // Example: a window 300 wide gives min(400, max(120, 268)) = 268, and one 100 wide gives 120.
  // With no window the width stays at 400.
  if (window) width = std::min(width, std::max(120.0f, window->CanvasSize().width - 32));
  auto min = MinSizeForWidth(content, width);
  dialog->Resize({width, min.height});
  dialog->Show();
  return dialog;
}

std::shared_ptr<Dialog> ShowConfirm(const std::string& title, const std::string& message,
                                    std::function<void(bool)> onAnswer, const std::shared_ptr<Window>& window) {
  // The button order is No, then Yes.
  return MakeDialog(title, message, {{kConfirmNo, false}, {kConfirmYes, true}}, std::move(onAnswer), window);
}

std::shared_ptr<Dialog> ShowInformation(const std::string& title, const std::string& message,
                                        const std::shared_ptr<Window>& window) {
  return MakeDialog(title, message, {{kDismissOK, true}}, nullptr, window);
}

std::shared_ptr<Dialog> ShowError(const base::Error& err, const std::shared_ptr<Window>& window) {
  // A null error is shown as "Unknown error".
  return MakeDialog("Error", err ? err.message() : std::string("Unknown error"), {{kDismissOK, true}}, nullptr, window);
}

}  // namespace gui
