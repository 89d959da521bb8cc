/*
 * Turns a label's text into the lines it draws, and gives Label a renderer that keeps one Text
 * object per line. LayoutTextLines splits the text at newlines. Each paragraph is then either
 * word-wrapped or kept whole, optionally cut with the kEllipsis mark, and the line count is capped
 * last. The renderer's Layout rebuilds those lines for the current width and stacks them inside
 * the theme padding. MinSize runs the same layout against the label's current width, so its height
 * follows width when wrapping.
 */
#include "gui/label.h"

#include <algorithm>

#include "gui/fonts.h"

namespace gui {
namespace {

const char kEllipsis[] = "\xE2\x80\xA6";

// A trailing newline yields an empty final line, so "a\n" gives two lines and "" gives one.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    auto nl = text.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string RTrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Keeps the longest glyph prefix whose edge plus the mark still fits; if even the mark alone is
// too wide, the line becomes empty.
std::string Truncate(const std::string& line, float width, float size, const ResourcePtr& font) {
  if (TextAdvance(line, size, font) <= width) return line;
  float ellipsis = TextAdvance(kEllipsis, size, font);
  if (ellipsis > width) return "";
  size_t keep = 0;
  for (auto& edge : TextGlyphEdges(line, size, font)) {
    if (edge.x + ellipsis > width) break;
    keep = edge.byteEnd;
  }
  return RTrim(line.substr(0, keep)) + kEllipsis;
}

// Breaks a word wider than the line at glyph boundaries.
void BreakLongWord(const std::string& word, float width, float size, const ResourcePtr& font,
                   std::vector<std::string>& out, std::string& rest) {
  std::string remaining = word;
  while (TextAdvance(remaining, size, font) > width) {
    size_t cut = 0;
    for (auto& edge : TextGlyphEdges(remaining, size, font)) {
      if (edge.x > width) break;
      cut = edge.byteEnd;
    }
    // When not even one glyph fits, the first glyph is taken anyway, so each pass shortens
    // remaining and the loop ends.
    if (cut == 0) {
      auto edges = TextGlyphEdges(remaining, size, font);
      cut = edges.empty() ? remaining.size() : edges.front().byteEnd;
    }
    out.push_back(remaining.substr(0, cut));
    remaining = remaining.substr(cut);
  }
  // The last piece that fits is handed back as the line still being filled, so the following words
  // can join it.
  rest = remaining;
}

// Words keep the spaces between them as written. A soft wrap consumes the spaces it
// falls on, so no wrapped line starts or ends with them; the spaces that open the
// paragraph are the writer's own indentation and stay, as they do without wrapping.
std::vector<std::string> WrapParagraph(const std::string& text, float width, float size, const ResourcePtr& font,
                                       bool breakWords) {
  auto fits = [&](const std::string& s) { return TextAdvance(s, size, font) <= width; };
  std::vector<std::string> out;
  std::string line;
  size_t pos = 0;
  bool first = true;
  while (first || pos < text.size()) {
    // start and end bound the next word; gap is the run of spaces before it, which may be empty at
    // the first word or be all that remains at the end.
    size_t start = std::min(text.find_first_not_of(' ', pos), text.size());
    size_t end = std::min(text.find(' ', start), text.size());
    std::string gap = text.substr(pos, start - pos);
    std::string word = text.substr(start, end - start);
    pos = end;
    if (first) {
      first = false;
      line = gap + word;
      if (breakWords && !fits(line)) BreakLongWord(gap + word, width, size, font, out, line);
      continue;
    }
    // With width 50, and with "aa" and "bb" 20 wide and a space 5, "aa bb" measures 45 and joins;
    // a following " cc" would reach 70, so "aa bb" is pushed and "cc" starts the next line.
    if (fits(line + gap + word)) {
      line += gap + word;
      continue;
    }
    // Trailing spaces that do not fit end the paragraph at its last word.
    if (word.empty()) break;
    out.push_back(line);
    line = word;
    if (breakWords && !fits(line)) BreakLongWord(word, width, size, font, out, line);
  }
  out.push_back(line);
  return out;
}

}  // namespace

gui::Size MeasureText(const std::string& text, float size, const ResourcePtr& font) {
  return {TextAdvance(text, size, font), TextMetrics(size, font).lineHeight};
}

std::vector<std::string> LayoutTextLines(const std::string& text, float width, float size, const ResourcePtr& font,
                                         TextWrap wrap, TextTruncation truncation, std::size_t maxLines) {
  std::vector<std::string> out;
  for (auto& paragraph : SplitLines(text)) {
    std::vector<std::string> lines;
    if (wrap == TextWrap::Word && width > 0) {
      // Words are broken inside only when truncation is off; with the ellipsis on, an overlong
      // word stays whole and Truncate cuts it next.
      lines = WrapParagraph(paragraph, width, size, font, truncation == TextTruncation::Off);
    } else {
      lines.push_back(paragraph);
    }
    for (auto& l : lines) {
      out.push_back(truncation == TextTruncation::Ellipsis && width > 0 ? Truncate(l, width, size, font) : l);
    }
  }
  if (maxLines > 0 && out.size() > maxLines) {
    out.resize(maxLines);
    // The mark goes on even when the line had room to spare, so the cut always shows.
    std::string& last = out.back();
    // Any mark already ending the line is stripped first, so the result ends with exactly one; for
    // example, three lines with maxLines 2 keep the second line plus the mark.
    last = RTrim(last.ends_with(kEllipsis) ? last.substr(0, last.size() - (sizeof(kEllipsis) - 1)) : last) + kEllipsis;
    // Truncating again makes the added mark fit the width, cutting more text when the line was
    // already full.
    if (width > 0) last = Truncate(last, width, size, font);
  }
  return out;
}

class LabelRenderer : public WidgetRenderer {
 public:
  explicit LabelRenderer(Label& label) : label_(label) {}

  void Layout(gui::Size size) override {
    Rebuild(size.width);
    float pad = ThemeSize(&label_, "innerPadding");
    float spacing = LineSpacing();
    float y = pad;
    for (auto& t : lines_) {
      auto h = TextMetrics(t->TextSize, Font()).lineHeight;
      t->Move({pad, y});
      t->Resize({std::max(0.0f, size.width - 2 * pad), h});
      y += h + spacing;
    }
  }

  gui::Size MinSize() override {
    float pad = ThemeSize(&label_, "innerPadding");
    float size = TextSize();
    auto font = Font();
    float lineHeight = TextMetrics(size, font).lineHeight;
    // Uses the size the label was last given, so the wrapped height depends on that width;
    // MinSizeForWidth resizes the object and asks again until this settles.
    float width = label_.GetSize().width;
    size_t count;
    float textWidth = 0;
    // With wrapping, a label no wider than its padding counts only newline paragraphs; in both
    // cases the width asked for is just the padding, leaving the parent to set it.
    if (label_.Wrapping == TextWrap::Word) {
      count = width > 2 * pad ? LayoutTextLines(label_.Text(), width - 2 * pad, size, font, label_.Wrapping,
                                                label_.Truncation, label_.MaxLines)
                                    .size()
                              : SplitLines(label_.Text()).size();
      if (label_.MaxLines > 0) count = std::min(count, label_.MaxLines);
    } else {
      auto lines = SplitLines(label_.Text());
      count = label_.MaxLines > 0 ? std::min(lines.size(), label_.MaxLines) : lines.size();
      if (label_.Truncation == TextTruncation::Ellipsis) {
        // With ellipsis truncation, only the width of the mark is asked for, since any longer line
        // can be cut down to fit.
        textWidth = TextAdvance(kEllipsis, size, font);
      } else {
        for (auto& l : lines) textWidth = std::max(textWidth, TextAdvance(l, size, font));
      }
    }
    float lines = static_cast<float>(count);
    return {textWidth + 2 * pad, lineHeight * lines + LineSpacing() * std::max(0.0f, lines - 1) + 2 * pad};
  }

  void Refresh() override { Layout(label_.GetSize()); }

  std::vector<CanvasObjectPtr> Objects() override { return {lines_.begin(), lines_.end()}; }

 private:
  float TextSize() const { return ThemeSize(&label_, label_.SizeName); }
  // Between the lines of one label, not above the first or below the last.
  float LineSpacing() const { return ThemeSize(&label_, "lineSpacing"); }
  ResourcePtr Font() const { return EffectiveFont(ThemeOf(&label_)->Font(label_.TextStyle)); }

  void Rebuild(float width) {
    float pad = ThemeSize(&label_, "innerPadding");
    float size = TextSize();
    // A positive width smaller than the padding still leaves 1 unit, because a width of 0 would
    // mean no limit to LayoutTextLines.
    float avail = width > 0 ? std::max(1.0f, width - 2 * pad) : 0;
    auto texts =
        LayoutTextLines(label_.Text(), avail, size, Font(), label_.Wrapping, label_.Truncation, label_.MaxLines);
    auto color = ThemeColor(&label_, "foreground");
    auto self = label_.weak_from_this().lock();
    lines_.resize(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      if (!lines_[i]) lines_[i] = std::make_shared<gui::Text>();
      auto& t = *lines_[i];
      t.Content = texts[i];
      t.TextSize = size;
      t.TextStyle = label_.TextStyle;
      t.Alignment = label_.Alignment;
      t.Color = color;
      if (self) t.SetParent(self);
    }
  }

  Label& label_;
  std::vector<std::shared_ptr<gui::Text>> lines_;
};

void Label::SetText(std::string text) {
  text_ = std::move(text);
  Refresh();
}

std::unique_ptr<WidgetRenderer> Label::CreateRenderer() { return std::make_unique<LabelRenderer>(*this); }

std::shared_ptr<Label> NewLabel(std::string text) { return std::make_shared<Label>(std::move(text)); }

}  // namespace gui
