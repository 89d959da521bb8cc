/*
 * Draws a progress bar in three layers: a themed background rectangle, a fill rectangle whose
 * width follows the value, and a centred percentage text. SetValue clamps the value and calls
 * Refresh, which rereads the theme's colours and sizes, rebuilds the text and lays the layers out
 * again at the widget's current size.
 */
#include "gui/progress_bar.h"

#include <algorithm>
#include <cmath>

#include "gui/canvas.h"

namespace gui {
namespace {

class ProgressRenderer : public WidgetRenderer {
 public:
  explicit ProgressRenderer(ProgressBar& p)
      : bar_(p), back_(std::make_shared<Rectangle>()), fill_(std::make_shared<Rectangle>()),
        text_(std::make_shared<Text>()) {
    text_->Alignment = TextAlign::Center;
  }
  void Layout(gui::Size size) override {
    back_->Move({});
    back_->Resize(size);
    fill_->Move({});
    // The fill's width scales with the value: at 0.25 and a width of 200 it is 50 wide, at full
    // height.
    fill_->Resize({static_cast<float>(size.width * bar_.Value()), size.height});
    text_->Move({});
    text_->Resize(size);
  }
  gui::Size MinSize() override {
    auto t = text_->MinSize();
    float pad = ThemeSize(&bar_, "innerPadding");
    // At least 100 wide, and wider when the padded text needs more; the height adds only one
    // padding to the text's height.
    return {std::max(t.width + 2 * pad, 100.0f), t.height + pad};
  }
  void Refresh() override {
    auto radius = ThemeSize(&bar_, "inputRadius");
    back_->FillColor = ThemeColor(&bar_, "inputBackground");
    back_->CornerRadius = radius;
    fill_->FillColor = ThemeColor(&bar_, "primary");
    fill_->CornerRadius = radius;
    // Rounds half up to a whole percent: 0.456 gives 45.6 + 0.5 = 46.1, floored to 46 and shown as
    // "46%".
    text_->Content = std::to_string(static_cast<int>(std::floor(bar_.Value() * 100 + 0.5))) + "%";
    text_->Color = ThemeColor(&bar_, "foreground");
    text_->TextSize = ThemeSize(&bar_, "text");
    Layout(bar_.GetSize());
  }
  std::vector<CanvasObjectPtr> Objects() override { return {back_, fill_, text_}; }

 private:
  ProgressBar& bar_;
  std::shared_ptr<Rectangle> back_, fill_;
  std::shared_ptr<Text> text_;
};

}  // namespace

void ProgressBar::SetValue(double value) {
  // NaN would pass through std::clamp unchanged, so it becomes 0 first; 1.7 becomes 1 and -0.2
  // becomes 0.
  value_ = std::clamp(std::isnan(value) ? 0.0 : value, 0.0, 1.0);
  Refresh();
}

std::unique_ptr<WidgetRenderer> ProgressBar::CreateRenderer() { return std::make_unique<ProgressRenderer>(*this); }

std::shared_ptr<ProgressBar> NewProgressBar() { return std::make_shared<ProgressBar>(); }

}  // namespace gui
