// Label text layout: line breaks, word wrapping with height for width, truncation with
// "…", alignment, and what the display list shows.
#include <gtest/gtest.h>

#include "gui/app.h"
#include "gui/container.h"
#include "gui/fonts.h"
#include "gui/headless.h"
#include "gui/label.h"
#include "gui/window.h"

namespace gui {
namespace {

// The mark that every truncating case expects at the end of a cut line; the cases append it to
// plain text and measure it with TextAdvance like any other text.
const std::string kEllipsis = "\xE2\x80\xA6";

// Each test gets a fresh headless app, along with the font, size and theme sizes that its expected
// widths and heights are computed from, so expectations follow the theme rather than fixed
// numbers.
class LabelTest : public ::testing::Test {
 protected:
  std::unique_ptr<App> app = NewHeadlessApp("test.label");
  ResourcePtr font = DefaultFontRegular();
  float size = 14;
  // Measured at 14, the same as size, so HeightOf matches labels drawn at that text size.
  float lineHeight = TextMetrics(14, DefaultFontRegular()).lineHeight;
  float inner = DefaultTheme()->Size("innerPadding");
  float spacing = DefaultTheme()->Size("lineSpacing");

  // A label's height for `lines` lines: the theme's line spacing between them.
  float HeightOf(size_t lines) const {
    float n = static_cast<float>(lines);
    // Padding counts on both sides, and spacing only between lines; the max keeps zero lines at 2
    // * inner. Example: three lines give 3 * lineHeight + 2 * spacing + 2 * inner.
    return n * lineHeight + std::max(0.0f, n - 1) * spacing + 2 * inner;
  }
};

// The default theme with another line spacing.
class SpacedTheme : public Theme {
 public:
  // Only the line spacing differs from the default theme; every other lookup is forwarded, so text
  // measures the same and only the gaps between lines change.
  explicit SpacedTheme(float spacing) : spacing_(spacing) {}
  gui::Color Color(const std::string& name, Variant variant) const override {
    return DefaultTheme()->Color(name, variant);
  }
  ResourcePtr Font(const TextStyle& style) const override { return DefaultTheme()->Font(style); }
  ResourcePtr Icon(const std::string& name) const override { return DefaultTheme()->Icon(name); }
  float Size(const std::string& name) const override {
    return name == "lineSpacing" ? spacing_ : DefaultTheme()->Size(name);
  }

 private:
  float spacing_;
};

TEST_F(LabelTest, LineBreaksWrappingAndTruncation) {
  struct Case {
    const char* name;
    std::string text;
    float width;
    TextWrap wrap;
    TextTruncation truncation;
    std::vector<std::string> lines;
    // 0 means no line limit, as in every case that leaves this field out.
    std::size_t maxLines = 0;
  };
  // The wider of the two expected two-word lines; at wordWidth + 1 each of them fits, so wrapping
  // splits the four words two and two.
  float wordWidth = std::max(TextAdvance("alpha beta", size, font), TextAdvance("gamma delta", size, font));
  // Room for "gamma delta…" but not for "alpha beta gamma".
  float markedWidth =
      std::max(TextAdvance("alpha beta", size, font), TextAdvance("gamma delta" + kEllipsis, size, font));
  // Guards the premise of the "cuts wrapped text" case: even with the half unit added, "alpha beta
  // gamma" must not fit, or gamma would move up to the first line.
  ASSERT_LT(markedWidth + 0.5f, TextAdvance("alpha beta gamma", size, font));
  // The slack is added only after the check, so "gamma delta" with the mark fits with room to
  // spare.
  markedWidth += 0.5f;
  // What single-line truncation makes of `line`.
  auto Truncated = [&](const std::string& line, float width) {
    // Single-line layout with Ellipsis, keeping the first line; it gives the expected last line
    // when a marked line is too wide for its width.
    return LayoutTextLines(line, width, size, font, TextWrap::Off, TextTruncation::Ellipsis).front();
  };
  // Guards the "no room for the mark" case: at wordWidth + 1 the marked line must not survive
  // whole, or that case would just repeat the previous one.
  ASSERT_NE(Truncated("gamma delta" + kEllipsis, wordWidth + 1), "gamma delta" + kEllipsis);
  // With maxLines set, the mark goes on the last kept line even when truncation is Off, and a line
  // already cut by Ellipsis gets no second mark.
  std::vector<Case> cases = {
      {"breaks at newlines", "one\ntwo\n\nfour", 0, TextWrap::Off, TextTruncation::Off, {"one", "two", "", "four"}},
      {"wraps at spaces",
       "alpha beta gamma delta",
       wordWidth + 1,
       TextWrap::Word,
       TextTruncation::Off,
       {"alpha beta", "gamma delta"}},
      {"breaks a word too long for a line",
       "abcdefghijklmnopqrstuvwxyz",
       TextAdvance("abcdefgh", size, font) + 0.5f,
       TextWrap::Word,
       TextTruncation::Off,
       {"abcdefgh", "ijklmnop", "qrstuvwx", "yz"}},
      {"wraps each paragraph",
       "alpha beta gamma\nx",
       wordWidth + 1,
       TextWrap::Word,
       TextTruncation::Off,
       {"alpha beta", "gamma", "x"}},
      {"short text is not truncated", "short", 200, TextWrap::Off, TextTruncation::Ellipsis, {"short"}},
      {"truncates with an ellipsis",
       "alpha beta gamma",
       TextAdvance("alpha be", size, font) + TextAdvance(kEllipsis, size, font) + 0.5f,
       TextWrap::Off,
       TextTruncation::Ellipsis,
       {"alpha be" + kEllipsis}},
      {"drops the space before the ellipsis",
       "alpha beta",
       TextAdvance("alpha ", size, font) + TextAdvance(kEllipsis, size, font) + 0.5f,
       TextWrap::Off,
       TextTruncation::Ellipsis,
       {"alpha" + kEllipsis}},
      {"nothing fits", "alpha", 1, TextWrap::Off, TextTruncation::Ellipsis, {""}},
      {"text within its lines is whole", "one\ntwo", 200, TextWrap::Off, TextTruncation::Off, {"one", "two"}, 2},
      {"marks the last line kept",
       "one\ntwo\nthree",
       200,
       TextWrap::Off,
       TextTruncation::Off,
       {"one", "two" + kEllipsis},
       2},
      {"cuts wrapped text after its last line",
       "alpha beta gamma delta epsilon",
       markedWidth,
       TextWrap::Word,
       TextTruncation::Off,
       {"alpha beta", "gamma delta" + kEllipsis},
       2},
      {"cuts a marked line that has no room for the mark",
       "alpha beta gamma delta epsilon",
       wordWidth + 1,
       TextWrap::Word,
       TextTruncation::Off,
       {"alpha beta", Truncated("gamma delta" + kEllipsis, wordWidth + 1)},
       2},
      {"one ellipsis on a truncated line",
       "alpha beta gamma\ndelta",
       TextAdvance("alpha be", size, font) + TextAdvance(kEllipsis, size, font) + 0.5f,
       TextWrap::Off,
       TextTruncation::Ellipsis,
       {"alpha be" + kEllipsis},
       1},
  };
  for (auto& c : cases) {
    // Lines are laid out directly, without a label, so a failure points at line layout alone; the
    // case name tags it.
    EXPECT_EQ(LayoutTextLines(c.text, c.width, size, font, c.wrap, c.truncation, c.maxLines), c.lines) << c.name;
  }
}

TEST_F(LabelTest, WrappedLabelReportsHeightForItsWidth) {
  auto label = NewLabel("alpha beta gamma delta epsilon zeta eta theta");
  label->Wrapping = TextWrap::Word;
  // Before any layout: one line per paragraph, and no width of its own.
  EXPECT_FLOAT_EQ(label->MinSize().height, lineHeight + 2 * inner);
  // Only padding: a wrapped label can shrink to any width, so its minimum width holds no text.
  EXPECT_FLOAT_EQ(label->MinSize().width, 2 * inner);

  // One unit more than the whole text plus padding, so all eight words fit on one line.
  float oneLine = TextAdvance(label->Text(), size, font) + 2 * inner + 1;
  label->Resize({oneLine, 10});
  EXPECT_FLOAT_EQ(label->MinSize().height, lineHeight + 2 * inner);
  // Room for "alpha beta gamma" only; the test expects the eight words to take three lines here.
  label->Resize({TextAdvance("alpha beta gamma", size, font) + 2 * inner + 1, 10});
  EXPECT_FLOAT_EQ(label->MinSize().height, HeightOf(3));
  // A line limit caps the height too.
  label->MaxLines = 2;
  // No Resize comes between setting MaxLines and reading MinSize, so the limit must apply to
  // MinSize at once.
  EXPECT_FLOAT_EQ(label->MinSize().height, HeightOf(2));
  // Back to no limit, so the box below sees the whole wrapped label.
  label->MaxLines = 0;

  // In a box, the label takes the height its width needs.
  auto box = NewVBox({label});
  // The box's height at oneLine comes from the label's wrapped height at that width: a single
  // line.
  EXPECT_FLOAT_EQ(MinSizeForWidth(box, oneLine).height, lineHeight + 2 * inner);
}

TEST_F(LabelTest, UnwrappedLabelNeedsItsWidestLineAndTruncatedOneAlmostNothing) {
  auto label = NewLabel("short\na much longer line");
  EXPECT_FLOAT_EQ(label->MinSize().width, TextAdvance("a much longer line", size, font) + 2 * inner);
  EXPECT_FLOAT_EQ(label->MinSize().height, HeightOf(2));
  label->Truncation = TextTruncation::Ellipsis;
  // The label is refreshed after Truncation changes and before MinSize is read again.
  label->Refresh();
  // A truncating label can shrink down to the mark alone plus padding.
  EXPECT_FLOAT_EQ(label->MinSize().width, TextAdvance(kEllipsis, size, font) + 2 * inner);
}

TEST_F(LabelTest, DisplayListShowsTruncatedTextAlignedTrailing) {
  auto window = app->NewWindow("w");
  auto cut = NewLabel("alpha beta gamma delta");
  cut->Truncation = TextTruncation::Ellipsis;
  auto right = NewLabel("42%");
  right->Alignment = TextAlign::Trailing;
  window->SetContent(NewVBox({cut, right}));
  // Wide enough for "alpha beta" plus padding, so the first label must be cut while "42%" fits.
  window->Resize({TextAdvance("alpha beta", size, font) + 2 * inner, 100});
  auto list = app->Headless()->Capture();
  std::vector<DrawOp> texts;
  for (auto& op : list) {
    if (op.kind == DrawOp::Kind::Text) texts.push_back(op);
  }
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text.substr(texts[0].text.size() - 3), kEllipsis);
  // The cut text stays inside the padded canvas; the 0.01 allows for float rounding.
  EXPECT_LE(texts[0].rect.size.width, window->CanvasSize().width - 2 * inner + 0.01f);
  EXPECT_EQ(texts[1].text, "42%");
  // With trailing alignment, the right edge of "42%" sits one padding inside the canvas's right
  // edge.
  EXPECT_NEAR(texts[1].rect.pos.x + texts[1].rect.size.width, window->CanvasSize().width - inner, 0.01f);
  // The test expects the default theme's dark foreground colour for label text.
  EXPECT_EQ(texts[1].fill, DefaultTheme()->Color("foreground", kVariantDark));
}

TEST_F(LabelTest, WrappedLinesAreDrawnExactlyAsLaidOut) {
  struct Case {
    const char* name;
    std::string text;
    float width;  // for the text, inside the label's padding
    std::vector<std::string> drawn;
  };
  float wide = 400;
  std::vector<Case> cases = {
      {"indentation of the first line", "  two leading spaces", wide, {"  two leading spaces"}},
      {"indentation after a line break", "first\n   indented", wide, {"first", "   indented"}},
      {"spaces inside a line", "a  b   c", wide, {"a  b   c"}},
      {"indented line that wraps", "  alpha beta", TextAdvance("  alpha", size, font) + 1, {"  alpha", "beta"}},
      {"the wrap takes a run of spaces", "alpha    beta", TextAdvance("alpha  ", size, font) + 1, {"alpha", "beta"}},
      {"a line of spaces only", "x\n    ", wide, {"x", "    "}},
  };
  auto window = app->NewWindow("w");
  for (auto& c : cases) {
    auto label = NewLabel(c.text);
    label->Wrapping = TextWrap::Word;
    window->SetContent(NewVBox({label}));
    // Both paddings are added, so the label's text area is exactly c.width.
    window->Resize({c.width + 2 * inner, 300});
    std::vector<std::string> drawn;
    for (auto& op : app->Headless()->Capture()) {
      if (op.kind != DrawOp::Kind::Text) continue;
      drawn.push_back(op.text);
      // Indented lines also start at the padding: leading spaces are drawn as part of the text,
      // not as an offset.
      EXPECT_NEAR(op.rect.pos.x, inner, 0.01f) << c.name << ": " << op.text;
      // A drawn rect is as wide as the advance of exactly its text, spaces included.
      EXPECT_FLOAT_EQ(op.rect.size.width, TextAdvance(op.text, size, font)) << c.name << ": " << op.text;
    }
    EXPECT_EQ(drawn, c.drawn) << c.name;
    // The label draws exactly what LayoutTextLines returns for the same width.
    EXPECT_EQ(LayoutTextLines(c.text, c.width, size, font, TextWrap::Word, TextTruncation::Off), c.drawn) << c.name;
    // The height counts every drawn line, including a line of spaces only.
    EXPECT_FLOAT_EQ(label->MinSize().height, HeightOf(c.drawn.size())) << c.name;
  }
}

// Lines are set the theme's line spacing apart (also the theme of an override), and the
// height the label asks for ends one padding below its last line.
TEST_F(LabelTest, LinesKeepTheThemesLineSpacing) {
  auto window = app->NewWindow("w");
  // The theme's own spacing, a larger gap, and none at all.
  for (float wanted : {spacing, 10.0f, 0.0f}) {
    auto label = NewLabel("alpha beta alpha beta\nepsilon");
    label->Wrapping = TextWrap::Word;
    // The override wraps the label, so the label takes its line spacing from SpacedTheme.
    window->SetContent(NewVBox({NewThemeOverride(label, std::make_shared<SpacedTheme>(wanted))}));
    // At this width the first paragraph wraps into two lines and "epsilon" adds a third, as
    // asserted below.
    window->Resize({TextAdvance("alpha beta", size, font) + 2 * inner + 1, 20});
    std::vector<float> tops;
    for (auto& op : app->Headless()->Capture()) {
      if (op.kind == DrawOp::Kind::Text) tops.push_back(op.rect.pos.y);
    }
    ASSERT_EQ(tops.size(), 3u) << wanted;
    // Successive tops differ by a line height plus the wanted spacing; for example, 10 gives
    // lineHeight + 10.
    for (size_t i = 1; i < tops.size(); ++i) EXPECT_FLOAT_EQ(tops[i] - tops[i - 1], lineHeight + wanted) << wanted;
    float labelTop = window->AbsolutePositionOf(label.get()).y;
    // Measured from the label's top, the height asked for ends one padding below the bottom of the
    // last line.
    EXPECT_FLOAT_EQ(label->MinSize().height, tops.back() + lineHeight + inner - labelTop) << wanted;
    // Inside the VBox, the label is given exactly the height it asks for.
    EXPECT_FLOAT_EQ(label->GetSize().height, label->MinSize().height) << wanted;
  }
}

}  // namespace
}  // namespace gui
