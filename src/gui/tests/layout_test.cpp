// Sizing and placement rules of the layouts, with fixed-size rectangles.
#include <gtest/gtest.h>

#include "gui/app.h"
#include "gui/canvas.h"
#include "gui/container.h"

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

}  // namespace
}  // namespace gui
