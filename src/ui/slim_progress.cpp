#include "ui/slim_progress.h"

#include <cmath>

#include "gui/canvas.h"
#include "ui/brand_data.h"
#include "ui/theme.h"

namespace ui {
namespace {

class barRenderer final : public gui::WidgetRenderer {
 public:
  explicit barRenderer(slimProgress& p) : p_(p) {
    back_ = gui::NewRectangle(appColor("separator"));
    back_->CornerRadius = 3;
    // The fill is the brand accent in both variants, not a theme colour.
    fill_ = gui::NewRectangle(hexColor(kBrandAccent));
    fill_->CornerRadius = 3;
  }

  void Layout(gui::Size size) override {
    back_->Resize({size.width, 6});
    fill_->Resize({size.width * static_cast<float>(p_.Value), 6});
  }

  gui::Size MinSize() override { return {120, 6}; }

  void Refresh() override {
    back_->FillColor = appColor("separator");
    back_->Refresh();
    Layout(p_.GetSize());
    fill_->Refresh();
  }

  std::vector<gui::CanvasObjectPtr> Objects() override { return {back_, fill_}; }

 private:
  slimProgress& p_;
  std::shared_ptr<gui::Rectangle> back_;
  std::shared_ptr<gui::Rectangle> fill_;
};

}  // namespace

void slimProgress::SetValue(double value) {
  if (!(value >= 0)) value = 0;  // NaN too: a fill of NaN width cannot be laid out
  if (value > 1) value = 1;
  Value = value;
  Refresh();
}

std::unique_ptr<gui::WidgetRenderer> slimProgress::CreateRenderer() { return std::make_unique<barRenderer>(*this); }

std::shared_ptr<slimProgress> newSlimProgress() { return std::make_shared<slimProgress>(); }

}  // namespace ui
