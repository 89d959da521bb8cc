// Text label: theme "text" size and "foreground" colour, "innerPadding" inset, line
// breaks at "\n", optional word wrapping (height for width) and "…" truncation.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "gui/canvas.h"
#include "gui/widget.h"

namespace gui {

enum class TextWrap { Off, Word };
enum class TextTruncation { Off, Ellipsis };

class Label : public Widget {
 public:
  explicit Label(std::string text) : text_(std::move(text)) {}

  // Change these, then call Refresh().
  TextAlign Alignment = TextAlign::Leading;
  TextWrap Wrapping = TextWrap::Off;
  TextTruncation Truncation = TextTruncation::Off;
  // At most this many lines (0: no limit); the last one shown ends with "…" when text is cut.
  std::size_t MaxLines = 0;
  gui::TextStyle TextStyle;
  // Theme size name of the text size.
  std::string SizeName = "text";

  void SetText(std::string text);
  const std::string& Text() const { return text_; }

  std::unique_ptr<WidgetRenderer> CreateRenderer() override;

 private:
  std::string text_;
};

std::shared_ptr<Label> NewLabel(std::string text);

// Splits `text` into the lines drawn in `width` (0: no limit) with the font of `style`
// at `size`: "\n" always breaks; word wrapping breaks at spaces (and inside words too
// long for a line), dropping the spaces it breaks at but keeping those that start a
// paragraph; truncation cuts each line with "…"; beyond `maxLines` lines (0: no limit)
// the rest is dropped and the last line kept ends with "…". Each line is drawn exactly as
// returned.
std::vector<std::string> LayoutTextLines(const std::string& text, float width, float size, const ResourcePtr& font,
                                         TextWrap wrap, TextTruncation truncation, std::size_t maxLines = 0);
// Width and line height of one line of text.
gui::Size MeasureText(const std::string& text, float size, const ResourcePtr& font);

}  // namespace gui
