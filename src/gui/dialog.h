// Standard dialogs: modal pop-ups, callback based, shown at once over the window (also
// over an empty window). Buttons: "No" and "Yes" for confirmations, "OK" otherwise.
// A shown dialog is held by its window; answering hides it, then calls back. Escape
// answers with "No" or "OK"; no button has focus at first, so Return alone answers nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "gui/popup.h"

namespace gui {

class Button;

class Dialog : public PopUp {
 public:
  Dialog(std::string title, std::string message, const std::shared_ptr<Window>& window);
  const std::string& Title() const { return title_; }
  const std::string& Message() const { return message_; }
  // Button captions, left to right.
  std::vector<std::string> Buttons() const;
  // As if the button with this caption was pressed; false when there is none.
  bool Answer(const std::string& caption);
  // Answers with the negative or dismissing button ("No", "OK").
  bool Escaped() override;

 private:
  friend std::shared_ptr<Dialog> MakeDialog(const std::string&, const std::string&,
                                            std::vector<std::pair<std::string, bool>>, std::function<void(bool)>,
                                            const std::shared_ptr<Window>&);
  std::string title_;
  std::string message_;
  std::vector<std::shared_ptr<Button>> buttons_;
  std::shared_ptr<Button> dismiss_;
};

inline constexpr const char* kConfirmYes = "Yes";
inline constexpr const char* kConfirmNo = "No";
inline constexpr const char* kDismissOK = "OK";

// `onAnswer` runs at most once, after the dialog has hidden itself: true for "Yes".
std::shared_ptr<Dialog> ShowConfirm(const std::string& title, const std::string& message,
                                    std::function<void(bool)> onAnswer, const std::shared_ptr<Window>& window);
std::shared_ptr<Dialog> ShowInformation(const std::string& title, const std::string& message,
                                        const std::shared_ptr<Window>& window);
// Title "Error"; the message is the error's text.
std::shared_ptr<Dialog> ShowError(const base::Error& err, const std::shared_ptr<Window>& window);

}  // namespace gui
