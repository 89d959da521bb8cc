/*
 * Draws a paragraphLabel as one gui::Text per laid-out line, stacked down from the inner padding
 * with line spacing between. Layout splits the text again at the given width through rebuild,
 * reuses existing Text objects, then positions them. MinSize measures on its own, from the label's
 * current width. Refresh lays out again at the label's current size, so text and style changes
 * show only after it runs.
 */
#include "ui/paragraph.h"

#include <algorithm>
#include <vector>

#include "gui/fonts.h"
#include "gui/theme.h"

namespace ui {
namespace {

class paragraphRenderer final : public gui::WidgetRenderer {
 public:
  explicit paragraphRenderer(paragraphLabel& label) : label_(label) {}

  void Layout(gui::Size size) override {
    rebuild(size.width);
    const float pad = gui::ThemeSize(&label_, "innerPadding");
    const float lineHeight = gui::TextMetrics(textSize(), font()).lineHeight;
    // With padding 4, line height 18 and spacing 2, the lines start at y 4, 24 and 44.
    float y = pad;
    for (auto& line : lines_) {
      line->Move({pad, y});
      line->Resize({std::max(0.0f, size.width - 2 * pad), lineHeight});
      y += lineHeight + spacing();
    }
  }

  gui::Size MinSize() override {
    const float pad = gui::ThemeSize(&label_, "innerPadding");
    const float size = textSize();
    auto face = font();
    const float width = label_.GetSize().width;
    // Without a width yet, a wrapped label asks for nothing across: its height follows
    // the width it is given.
    const float avail = label_.Wrapping == gui::TextWrap::Word ? std::max(0.0f, width - 2 * pad) : 0;
    auto texts = gui::LayoutTextLines(label_.Text(), avail > 0 ? avail : 0, size, face,
                                      avail > 0 ? label_.Wrapping : gui::TextWrap::Off, label_.Truncation);
    float textWidth = 0;
    if (label_.Wrapping != gui::TextWrap::Word) {
      for (auto& t : texts) textWidth = std::max(textWidth, gui::TextAdvance(t, size, face));
      // With ellipsis truncation, the text can be cut down to the ellipsis alone, so that is the
      // minimum width.
      if (label_.Truncation == gui::TextTruncation::Ellipsis) textWidth = gui::TextAdvance("\xE2\x80\xA6", size, face);
    }
    const auto count = static_cast<float>(texts.size());
    const float lineHeight = gui::TextMetrics(size, face).lineHeight;
    // Three lines at height 18 with spacing 2 and padding 4 give 54 + 4 + 8 = 66.
    return {textWidth + 2 * pad, lineHeight * count + spacing() * std::max(0.0f, count - 1) + 2 * pad};
  }

  void Refresh() override { Layout(label_.GetSize()); }

  std::vector<gui::CanvasObjectPtr> Objects() override { return {lines_.begin(), lines_.end()}; }

 private:
  float textSize() const { return gui::ThemeSize(&label_, label_.SizeName); }
  float spacing() const { return gui::ThemeSize(&label_, "lineSpacing"); }
  gui::ResourcePtr font() const { return gui::EffectiveFont(gui::ThemeOf(&label_)->Font(label_.TextStyle)); }

  void rebuild(float width) {
    const float pad = gui::ThemeSize(&label_, "innerPadding");
    // A positive width leaves at least 1 for text; a width of 0 passes 0 through.
    const float avail = width > 0 ? std::max(1.0f, width - 2 * pad) : 0;
    auto texts = gui::LayoutTextLines(label_.Text(), avail, textSize(), font(), label_.Wrapping, label_.Truncation);
    const gui::Color color = gui::ThemeColor(&label_, "foreground");
    // The lock fails when the label is not owned by a shared_ptr; the lines then get no parent.
    auto self = label_.weak_from_this().lock();
    // Growing keeps the existing Text objects and adds empty slots; shrinking drops the extra
    // ones.
    lines_.resize(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!lines_[i]) lines_[i] = std::make_shared<gui::Text>();
      auto& t = *lines_[i];
      t.Content = texts[i];
      t.TextSize = textSize();
      t.TextStyle = label_.TextStyle;
      t.Alignment = label_.Alignment;
      t.Color = color;
      if (self) t.SetParent(self);
    }
  }

  paragraphLabel& label_;
  std::vector<std::shared_ptr<gui::Text>> lines_;
};

}  // namespace

std::unique_ptr<gui::WidgetRenderer> paragraphLabel::CreateRenderer() {
  return std::make_unique<paragraphRenderer>(*this);
}

}  // namespace ui
