// Sizing and placement rules of the layouts and of the scroll container, with fixed-size
// rectangles and wrapped text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "gui/app.h"
#include "gui/canvas.h"
#include "gui/container.h"
#include "gui/label.h"
#include "gui/scroll.h"
#include "gui/window.h"

namespace gui {
namespace {

std::shared_ptr<Rectangle> Box(float w, float h) {
  auto r = NewRectangle(Color::Hex(0x123456));
  r->SetMinSize({w, h});
  return r;
}

class LayoutTest : public ::testing::Test {
 protected:
  std::unique_ptr<App> app = NewHeadlessApp("test.layout");
  float pad = DefaultTheme()->Size("padding");
};

TEST_F(LayoutTest, VBoxSkipsHiddenObjectsAndTheirPadding) {
  auto a = Box(10, 20), b = Box(30, 5), c = Box(20, 7);
  auto box = NewVBox({a, b, c});
  EXPECT_EQ(box->MinSize(), (Size{30, 32 + 2 * pad}));
  b->Hide();
  EXPECT_EQ(box->MinSize(), (Size{20, 27 + pad}));
  box->Resize({100, 200});
  EXPECT_EQ(a->GetPosition(), (Position{0, 0}));
  EXPECT_EQ(a->GetSize(), (Size{100, 20}));
  EXPECT_EQ(c->GetPosition(), (Position{0, 20 + pad}));
}

TEST_F(LayoutTest, SpacersShareTheRest) {
  auto a = Box(10, 10), b = Box(10, 10);
  auto s1 = NewSpacer(), s2 = NewSpacer();
  auto row = NewHBox({s1, a, s2, b});
  EXPECT_EQ(row->MinSize(), (Size{20 + pad, 10}));
  row->Resize({120, 30});
  float rest = 120 - 20 - pad;
  EXPECT_FLOAT_EQ(a->GetPosition().x, rest / 2);
  EXPECT_FLOAT_EQ(b->GetPosition().x, 120 - 10);
  EXPECT_EQ(a->GetSize(), (Size{10, 30}));
}

TEST_F(LayoutTest, BorderPlacesEdgesAndFillsTheCentre) {
  auto top = Box(30, 10), bottom = Box(40, 12), left = Box(8, 30), right = Box(9, 5), center = Box(20, 20);
  auto border = NewBorder(top, bottom, left, right, {center});
  EXPECT_EQ(border->MinSize(), (Size{8 + 9 + 20 + 2 * pad, 10 + 12 + 30 + 2 * pad}));
  border->Resize({200, 100});
  EXPECT_EQ(top->GetPosition(), (Position{0, 0}));
  EXPECT_EQ(top->GetSize(), (Size{200, 10}));
  EXPECT_EQ(bottom->GetPosition(), (Position{0, 88}));
  float middle = 100 - 10 - 12 - 2 * pad;
  EXPECT_EQ(left->GetSize(), (Size{8, middle}));
  EXPECT_EQ(right->GetPosition(), (Position{191, 10 + pad}));
  EXPECT_EQ(center->GetPosition(), (Position{8 + pad, 10 + pad}));
  EXPECT_EQ(center->GetSize(), (Size{200 - 17 - 2 * pad, middle}));
  // A hidden edge gives its space (and padding) to the centre.
  left->Hide();
  border->Resize({200, 100});
  EXPECT_EQ(center->GetPosition().x, 0);
}

TEST_F(LayoutTest, StackPaddedCustomPaddedAndCenter) {
  auto a = Box(10, 20), b = Box(30, 5);
  auto stack = NewStack({a, b});
  EXPECT_EQ(stack->MinSize(), (Size{30, 20}));
  stack->Resize({50, 60});
  EXPECT_EQ(b->GetSize(), (Size{50, 60}));

  auto inner = Box(10, 10);
  auto padded = NewCustomPadded(1, 2, 3, 4, inner);
  EXPECT_EQ(padded->MinSize(), (Size{17, 13}));
  padded->Resize({100, 50});
  EXPECT_EQ(inner->GetPosition(), (Position{3, 1}));
  EXPECT_EQ(inner->GetSize(), (Size{93, 47}));

  auto themed = NewPadded({Box(10, 10)});
  EXPECT_EQ(themed->MinSize(), (Size{10 + 2 * pad, 10 + 2 * pad}));

  auto c = Box(10, 6);
  auto center = NewCenter({c});
  center->Resize({30, 20});
  EXPECT_EQ(c->GetPosition(), (Position{10, 7}));
  EXPECT_EQ(c->GetSize(), (Size{10, 6}));
}

TEST_F(LayoutTest, GridSharesCellsAndGridWrapFlows) {
  auto a = Box(10, 10), b = Box(20, 5), c = Box(5, 15);
  auto grid = NewGridWithColumns(2, {a, b, c});
  EXPECT_EQ(grid->MinSize(), (Size{40 + pad, 30 + pad}));
  grid->Resize({100 + pad, 60 + pad});
  EXPECT_EQ(b->GetPosition(), (Position{50 + pad, 0}));
  EXPECT_EQ(c->GetPosition(), (Position{0, 30 + pad}));
  EXPECT_EQ(c->GetSize(), (Size{50, 30}));

  auto x = Box(1, 1), y = Box(1, 1), z = Box(1, 1);
  auto wrap = NewGridWrap({42, 20}, {x, y, z});
  EXPECT_EQ(wrap->MinSize().width, 42);
  wrap->Resize({100, 50});
  EXPECT_EQ(x->GetSize(), (Size{42, 20}));
  EXPECT_EQ(y->GetPosition(), (Position{42 + pad, 0}));
  EXPECT_EQ(z->GetPosition(), (Position{0, 20 + pad}));
}

// A custom layout is asked for its minimum size and placement like the built-in ones.
class FixedLayout : public LayoutManager {
 public:
  Size MinSize(const Objects&) override { return {780, 620}; }
  void Layout(const Objects& objects, Size size) override {
    objects[0]->Move({0, 0});
    objects[0]->Resize({252, size.height});
    objects[1]->Move({252, 0});
    objects[1]->Resize({size.width - 252, size.height});
  }
};

TEST_F(LayoutTest, CustomLayout) {
  auto rail = Box(500, 900), main = Box(1, 1);
  auto c = NewContainerWithLayout(std::make_shared<FixedLayout>(), {rail, main});
  EXPECT_EQ(c->MinSize(), (Size{780, 620}));
  c->Resize({850, 620});
  EXPECT_EQ(main->GetPosition(), (Position{252, 0}));
  EXPECT_EQ(main->GetSize(), (Size{598, 620}));
}

// The bar the scroll draws over its content's place (its last object).
CanvasObjectPtr Bar(Scroll& scroll) { return scroll.Children().back(); }

// Content that fits is laid out at the scroll's whole width; content that does not is laid
// out beside the bar's gutter (the theme's "scrollBar"), and the bar lies in that gutter.
// The scroll asks for room for both.
TEST_F(LayoutTest, ScrollLaysTallContentOutBesideTheBar) {
  const float gutter = DefaultTheme()->Size("scrollBar");
  struct {
    const char* name;
    float contentHeight;
    bool scrolls;
  } cases[] = {
      {"shorter", 60, false},
      {"as tall", 100, false},
      {"taller", 101, true},
      {"much taller", 900, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = Box(50, c.contentHeight);
    auto scroll = NewVScroll(content);
    EXPECT_EQ(scroll->MinSize(), (Size{50 + gutter, 32}));
    scroll->Resize({200, 100});
    EXPECT_EQ(content->GetSize(), (Size{c.scrolls ? 200 - gutter : 200, std::max(100.0f, c.contentHeight)}));
    auto bar = Bar(*scroll);
    EXPECT_EQ(bar->Visible(), c.scrolls);
    if (c.scrolls) {
      EXPECT_GE(bar->GetPosition().x, content->GetSize().width);
      EXPECT_LE(bar->GetPosition().x + bar->GetSize().width, 200);
    }
  }
}

// Wrapped text beside the gutter is narrower and so taller: the content is given the height
// it needs at that width, so that scrolling reaches its last line.
TEST_F(LayoutTest, ScrolledTextGetsItsHeightBesideTheBar) {
  // One long word, broken wherever a line is full: every line beside the gutter holds less.
  const std::string text(400, 'x');
  auto wrapped = [&] {
    auto label = NewLabel(text);
    label->Wrapping = TextWrap::Word;
    return label;
  };
  const float width = 200, narrow = width - DefaultTheme()->Size("scrollBar");
  const float besideTheBar = MinSizeForWidth(wrapped(), narrow).height;
  ASSERT_GT(besideTheBar, MinSizeForWidth(wrapped(), width).height);

  auto label = wrapped();
  auto scroll = NewVScroll(label);
  scroll->Resize({width, 40});
  EXPECT_EQ(label->GetSize(), (Size{narrow, besideTheBar}));
  scroll->ScrollToBottom();
  EXPECT_EQ(scroll->Offset(), besideTheBar - 40);
}

// The offset follows content that grows shorter, so that the view never shows room past
// the content's end; content that fits again is shown from its top, without a bar.
TEST_F(LayoutTest, ScrollOffsetIsClampedWhenTheContentShrinks) {
  auto content = Box(50, 300);
  auto scroll = NewVScroll(content);
  auto window = app->NewWindow("scroll");
  window->SetContent(scroll);
  window->Resize({200, 100});
  window->Show();
  window->LayoutNow();
  scroll->ScrollToBottom();
  ASSERT_EQ(scroll->Offset(), 200);
  struct {
    const char* name;
    float contentHeight;
    float offset;
    bool bar;
  } steps[] = {
      {"shorter", 150, 50, true},
      {"as tall as the view", 100, 0, false},
      {"taller again", 300, 0, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    content->SetMinSize({50, step.contentHeight});
    window->LayoutNow();
    EXPECT_EQ(scroll->Offset(), step.offset);
    EXPECT_EQ(content->GetPosition().y, -step.offset);
    EXPECT_EQ(Bar(*scroll)->Visible(), step.bar);
  }
}

}  // namespace
}  // namespace gui
