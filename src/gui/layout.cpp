/*
 * Implements the layout managers. Each one measures the visible children in MinSize and places
 * children with Move and Resize in Layout, taking the gap size from the theme padding of the first
 * child's parent. Box stacks children along one axis at their minimum length and shares the
 * leftover among Spacers. Border pins up to four edge objects and gives the rest of the space to
 * the others. Inset, Grid, GridWrap, Stack and Center handle padding, fixed columns, flowing
 * cells, overlap and centring. MinSizeForWidth repeats resize and measure so that wrapped text
 * settles on a height.
 */
#include "gui/layout.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "gui/theme.h"

namespace gui {
namespace {

// The first non-null child's parent supplies the theme scope; with no such child, the theme is
// asked with nullptr.
float PaddingFor(const Objects& objects) {
  for (auto& o : objects) {
    if (o) return ThemeSize(o->Parent().get(), "padding");
  }
  return ThemeSize(nullptr, "padding");
}

bool IsSpacer(const CanvasObjectPtr& o) { return dynamic_cast<Spacer*>(o.get()) != nullptr; }

class BoxLayout : public LayoutManager {
 public:
  explicit BoxLayout(bool horizontal) : horizontal_(horizontal) {}

  gui::Size MinSize(const Objects& objects) override {
    float pad = PaddingFor(objects);
    float main = 0, cross = 0;
    int count = 0;
    for (auto& o : objects) {
      // Spacers add no length and no gaps, so two buttons 40 and 60 long with padding 4 need 104,
      // whatever spacers sit between them.
      if (!o->Visible() || IsSpacer(o)) continue;
      auto m = o->MinSize();
      main += horizontal_ ? m.width : m.height;
      cross = std::max(cross, horizontal_ ? m.height : m.width);
      ++count;
    }
    if (count > 1) main += pad * static_cast<float>(count - 1);
    return horizontal_ ? gui::Size{main, cross} : gui::Size{cross, main};
  }

  void Layout(const Objects& objects, gui::Size size) override {
    float pad = PaddingFor(objects);
    float total = 0;
    int count = 0, spacers = 0;
    for (auto& o : objects) {
      if (!o->Visible()) continue;
      if (IsSpacer(o)) {
        ++spacers;
        continue;
      }
      auto m = o->MinSize();
      total += horizontal_ ? m.width : m.height;
      ++count;
    }
    float avail = horizontal_ ? size.width : size.height;
    // extra is negative when the box is smaller than its minimum; spacers then get 0, and children
    // keep their minimum lengths and run past the end.
    float extra = avail - total - (count > 1 ? pad * static_cast<float>(count - 1) : 0);
    // For example, 300 available, children totalling 200 with one gap of 10, and two spacers: each
    // spacer is 45 long.
    float spacer = spacers > 0 ? std::max(0.0f, extra / static_cast<float>(spacers)) : 0;
    float at = 0;
    bool first = true;
    for (auto& o : objects) {
      if (!o->Visible()) continue;
      if (IsSpacer(o)) {
        o->Move(horizontal_ ? Position{at, 0} : Position{0, at});
        o->Resize(horizontal_ ? gui::Size{spacer, size.height} : gui::Size{size.width, spacer});
        at += spacer;
        continue;
      }
      // A gap goes before every visible non-spacer child except the first; spacers neither add a
      // gap nor reset this.
      if (!first) at += pad;
      first = false;
      auto m = o->MinSize();
      if (horizontal_) {
        o->Move({at, 0});
        o->Resize({m.width, size.height});
        at += m.width;
      } else {
        o->Move({0, at});
        o->Resize({size.width, m.height});
        at += m.height;
      }
    }
  }

 private:
  bool horizontal_;
};

class BorderLayout : public LayoutManager {
 public:
  BorderLayout(CanvasObjectPtr top, CanvasObjectPtr bottom, CanvasObjectPtr left, CanvasObjectPtr right)
      : top_(std::move(top)), bottom_(std::move(bottom)), left_(std::move(left)), right_(std::move(right)) {}

  // Edge objects are matched by pointer; the other visible children overlap in the centre and
  // contribute their largest minimum.
  gui::Size MinSize(const Objects& objects) override {
    float pad = PaddingFor(objects);
    gui::Size center;
    for (auto& o : objects) {
      if (o->Visible() && !IsEdge(o)) center = center.Max(o->MinSize());
    }
    float width = center.width, height = center.height;
    // Left and right add width beside the centre; top and bottom then span that total width and
    // add height, each with one padding gap.
    if (Shown(left_)) {
      auto m = left_->MinSize();
      width += m.width + pad;
      height = std::max(height, m.height);
    }
    if (Shown(right_)) {
      auto m = right_->MinSize();
      width += m.width + pad;
      height = std::max(height, m.height);
    }
    if (Shown(top_)) {
      auto m = top_->MinSize();
      width = std::max(width, m.width);
      height += m.height + pad;
    }
    if (Shown(bottom_)) {
      auto m = bottom_->MinSize();
      width = std::max(width, m.width);
      height += m.height + pad;
    }
    return {width, height};
  }

  void Layout(const Objects& objects, gui::Size size) override {
    float pad = PaddingFor(objects);
    float top = 0, bottom = 0, left = 0, right = 0;
    if (Shown(top_)) {
      float h = top_->MinSize().height;
      top_->Move({0, 0});
      top_->Resize({size.width, h});
      top = h + pad;
    }
    if (Shown(bottom_)) {
      float h = bottom_->MinSize().height;
      bottom_->Move({0, size.height - h});
      bottom_->Resize({size.width, h});
      bottom = h + pad;
    }
    // Top and bottom take the full width first, so left and right fit between them in the
    // remaining middle height.
    float middle = std::max(0.0f, size.height - top - bottom);
    if (Shown(left_)) {
      float w = left_->MinSize().width;
      left_->Move({0, top});
      left_->Resize({w, middle});
      left = w + pad;
    }
    if (Shown(right_)) {
      float w = right_->MinSize().width;
      right_->Move({size.width - w, top});
      right_->Resize({w, middle});
      right = w + pad;
    }
    for (auto& o : objects) {
      if (!o->Visible() || IsEdge(o)) continue;
      // Every centre child gets the same rectangle; for example, with a 50-wide left edge and
      // padding 5, centre children start at x 55.
      o->Move({left, top});
      o->Resize({std::max(0.0f, size.width - left - right), middle});
    }
  }

 private:
  bool IsEdge(const CanvasObjectPtr& o) const { return o == top_ || o == bottom_ || o == left_ || o == right_; }
  static bool Shown(const CanvasObjectPtr& o) { return o && o->Visible(); }
  CanvasObjectPtr top_, bottom_, left_, right_;
};

class InsetLayout : public LayoutManager {
 public:
  // Negative insets mean "the theme's padding".
  InsetLayout(float top, float bottom, float left, float right)
      : top_(top), bottom_(bottom), left_(left), right_(right) {}

  gui::Size MinSize(const Objects& objects) override {
    auto in = Insets(objects);
    gui::Size m;
    for (auto& o : objects) {
      if (o->Visible()) m = m.Max(o->MinSize());
    }
    return {m.width + in[2] + in[3], m.height + in[0] + in[1]};
  }

  void Layout(const Objects& objects, gui::Size size) override {
    auto in = Insets(objects);
    for (auto& o : objects) {
      // All children, hidden ones too, get the same inset rectangle.
      o->Move({in[2], in[0]});
      o->Resize({std::max(0.0f, size.width - in[2] - in[3]), std::max(0.0f, size.height - in[0] - in[1])});
    }
  }

 private:
  std::array<float, 4> Insets(const Objects& objects) const {
    // The padding is looked up only when some side needs it; each negative side takes it, and the
    // other sides keep their own value.
    float pad = (top_ < 0 || bottom_ < 0 || left_ < 0 || right_ < 0) ? PaddingFor(objects) : 0;
    auto pick = [pad](float v) { return v < 0 ? pad : v; };
    return {pick(top_), pick(bottom_), pick(left_), pick(right_)};
  }
  float top_, bottom_, left_, right_;
};

class GridLayout : public LayoutManager {
 public:
  explicit GridLayout(int columns) : columns_(std::max(1, columns)) {}

  gui::Size MinSize(const Objects& objects) override {
    float pad = PaddingFor(objects);
    gui::Size cell;
    int count = 0;
    for (auto& o : objects) {
      if (!o->Visible()) continue;
      cell = cell.Max(o->MinSize());
      ++count;
    }
    if (count == 0) return {};
    int cols = std::min(columns_, count);
    // Rows come from the item count: 5 items in 3 columns make 2 rows, while 2 items count only 2
    // columns in the width.
    int rows = (count + columns_ - 1) / columns_;
    return {cell.width * cols + pad * (cols - 1), cell.height * rows + pad * (rows - 1)};
  }

  void Layout(const Objects& objects, gui::Size size) override {
    float pad = PaddingFor(objects);
    int count = 0;
    for (auto& o : objects) count += o->Visible() ? 1 : 0;
    if (count == 0) return;
    int rows = (count + columns_ - 1) / columns_;
    // The full width is divided among all configured columns even when fewer items are visible, so
    // cells are equal and fill the box.
    float cw = (size.width - pad * (columns_ - 1)) / columns_;
    float ch = (size.height - pad * (rows - 1)) / rows;
    int i = 0;
    for (auto& o : objects) {
      if (!o->Visible()) continue;
      int r = i / columns_, c = i % columns_;
      // Items fill rows left to right: index 4 in 3 columns lands at row 1, column 1.
      o->Move({c * (cw + pad), r * (ch + pad)});
      o->Resize({std::max(0.0f, cw), std::max(0.0f, ch)});
      ++i;
    }
  }

 private:
  int columns_;
};

class GridWrapLayout : public LayoutManager {
 public:
  explicit GridWrapLayout(gui::Size cell) : cell_(cell) {}

  gui::Size MinSize(const Objects& objects) override {
    float pad = PaddingFor(objects);
    int count = 0;
    for (auto& o : objects) count += o->Visible() ? 1 : 0;
    if (count == 0) return {};
    float width = cell_.width;
    // The row count uses the parent's current width, so the minimum height depends on the last
    // size the parent was given; the width asked for is one cell.
    if (auto parent = objects.front()->Parent()) width = std::max(width, parent->GetSize().width);
    // The padding is counted after each cell: width 100, cell 30 and pad 5 give 105 / 35 = 3 cells
    // per row.
    int perRow = std::max(1, static_cast<int>((width + pad) / (cell_.width + pad)));
    int rows = (count + perRow - 1) / perRow;
    return {cell_.width, cell_.height * rows + pad * (rows - 1)};
  }

  void Layout(const Objects& objects, gui::Size size) override {
    float pad = PaddingFor(objects);
    float x = 0, y = 0;
    for (auto& o : objects) {
      if (!o->Visible()) continue;
      // A new row starts when the next cell would pass the right edge, but a row always holds at
      // least one cell.
      if (x > 0 && x + cell_.width > size.width) {
        x = 0;
        y += cell_.height + pad;
      }
      o->Move({x, y});
      o->Resize(cell_);
      x += cell_.width + pad;
    }
  }

 private:
  gui::Size cell_;
};

class StackLayout : public LayoutManager {
 public:
  gui::Size MinSize(const Objects& objects) override {
    gui::Size m;
    for (auto& o : objects) {
      if (o->Visible()) m = m.Max(o->MinSize());
    }
    return m;
  }
  void Layout(const Objects& objects, gui::Size size) override {
    for (auto& o : objects) {
      o->Move({});
      o->Resize(size);
    }
  }
};

class CenterLayout : public StackLayout {
 public:
  void Layout(const Objects& objects, gui::Size size) override {
    for (auto& o : objects) {
      auto m = o->MinSize();
      // Children keep their minimum size, centred and floored to whole units; a child larger than
      // the box gets a negative offset.
      o->Move({std::floor((size.width - m.width) / 2), std::floor((size.height - m.height) / 2)});
      o->Resize(m);
    }
  }
};

}  // namespace

std::shared_ptr<Spacer> NewSpacer() { return std::make_shared<Spacer>(); }
LayoutPtr NewVBoxLayout() { return std::make_shared<BoxLayout>(false); }
LayoutPtr NewHBoxLayout() { return std::make_shared<BoxLayout>(true); }
LayoutPtr NewBorderLayout(CanvasObjectPtr top, CanvasObjectPtr bottom, CanvasObjectPtr left, CanvasObjectPtr right) {
  return std::make_shared<BorderLayout>(std::move(top), std::move(bottom), std::move(left), std::move(right));
}
LayoutPtr NewStackLayout() { return std::make_shared<StackLayout>(); }
// All four sides take the theme padding; custom insets are clamped at 0, so they can never select
// the padding.
LayoutPtr NewPaddedLayout() { return std::make_shared<InsetLayout>(-1, -1, -1, -1); }
LayoutPtr NewCustomPaddedLayout(float top, float bottom, float left, float right) {
  return std::make_shared<InsetLayout>(std::max(0.0f, top), std::max(0.0f, bottom), std::max(0.0f, left),
                                       std::max(0.0f, right));
}
LayoutPtr NewGridLayoutWithColumns(int columns) { return std::make_shared<GridLayout>(columns); }
LayoutPtr NewGridWrapLayout(gui::Size cell) { return std::make_shared<GridWrapLayout>(cell); }
LayoutPtr NewCenterLayout() { return std::make_shared<CenterLayout>(); }

}  // namespace gui

namespace gui {

gui::Size MinSizeForWidth(const CanvasObjectPtr& object, float width) {
  if (!object) return {};
  // Makes at most three passes: resize to the given width, or to the minimum width when that is
  // larger, then measure again until the size stops changing.
  gui::Size m = object->MinSize();
  // Wrapped text grows taller as it narrows; a few passes settle it.
  for (int i = 0; i < 3; ++i) {
    object->Resize({std::max(width, m.width), m.height});
    auto next = object->MinSize();
    if (next == m) break;
    m = next;
  }
  return m;
}

}  // namespace gui
