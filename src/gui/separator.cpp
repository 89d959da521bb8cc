/*
 * Draws a separator as one rectangle filling the widget's whole area in the theme's "separator"
 * colour.
 */
#include "gui/separator.h"

#include "gui/canvas.h"

namespace gui {
namespace {

class SeparatorRenderer : public WidgetRenderer {
 public:
  explicit SeparatorRenderer(Separator& s) : separator_(s), line_(std::make_shared<Rectangle>()) {}
  void Layout(gui::Size size) override {
    line_->Move({});
    line_->Resize(size);
  }
  gui::Size MinSize() override {
    float t = ThemeSize(&separator_, "separatorThickness");
    // Both sides are the thickness, so whichever way the separator is stretched, the other side
    // stays that thin.
    return {t, t};
  }
  // Refresh only recolours the line; its size and position are set in Layout.
  void Refresh() override { line_->FillColor = ThemeColor(&separator_, "separator"); }
  std::vector<CanvasObjectPtr> Objects() override { return {line_}; }

 private:
  Separator& separator_;
  std::shared_ptr<Rectangle> line_;
};

}  // namespace

std::unique_ptr<WidgetRenderer> Separator::CreateRenderer() { return std::make_unique<SeparatorRenderer>(*this); }

std::shared_ptr<Separator> NewSeparator() { return std::make_shared<Separator>(); }

}  // namespace gui
