/*
 * Draws a phaseStep as a 20-unit circle holding its number, with the name 27 units to the right.
 * The renderer keeps a reference to the widget and reads its number and state again on every
 * Refresh, so SetState only has to store the state and ask for a redraw.
 */
#include "ui/phase_step.h"

#include "gui/canvas.h"
#include "ui/theme.h"

namespace ui {
namespace {

class phaseRenderer final : public gui::WidgetRenderer {
 public:
  explicit phaseRenderer(phaseStep& step) : step_(step) {
    circle_ = gui::NewCircle(gui::Color::Transparent());
    circle_->StrokeWidth = 1;
    mark_ = gui::NewText(std::to_string(step.Number()), appColor("placeholder"));
    mark_->TextSize = 10;
    name_ = gui::NewText(step.Name(), appColor("placeholder"));
    name_->TextSize = 12;
  }

  void Layout(gui::Size) override {
    circle_->Move({0, 0});
    circle_->Resize({20, 20});
    gui::Size mark = mark_->MinSize();
    // Centres the number in the 20 by 20 circle; a mark 6 wide and 14 high lands at (7, 3).
    mark_->Move({(20 - mark.width) / 2, (20 - mark.height) / 2});
    mark_->Resize(mark);
    gui::Size name = name_->MinSize();
    name_->Move({27, (20 - name.height) / 2});
    name_->Resize(name);
  }

  gui::Size MinSize() override { return {name_->MinSize().width + 27, 20}; }

  void Refresh() override {
    // Each refresh starts from the pending look, so going back to pending undoes the colours and
    // check mark that an earlier active or done state set.
    circle_->FillColor = gui::Color::Transparent();
    circle_->StrokeColor = appColor("separator");
    mark_->Content = std::to_string(step_.Number());
    mark_->Color = appColor("placeholder");
    name_->Color = mark_->Color;
    switch (step_.State()) {
      case phaseStep::kActive:
        circle_->FillColor = appColor("primary");
        circle_->StrokeColor = circle_->FillColor;
        mark_->Color = appColor("foregroundOnPrimary");
        name_->Color = appColor("foreground");
        break;
      case phaseStep::kDone:
        circle_->FillColor = appColor("selection");
        circle_->StrokeColor = appColor("tarlumeAccent");
        mark_->Content = "\u2713";
        mark_->Color = appColor("tarlumeAccent");
        name_->Color = appColor("placeholder");
        break;
      default:
        break;
    }
    // Laid out again because the done state swaps the number for a check mark of a different size.
    Layout(step_.GetSize());
    circle_->Refresh();
    mark_->Refresh();
    name_->Refresh();
  }

  std::vector<gui::CanvasObjectPtr> Objects() override { return {circle_, mark_, name_}; }

 private:
  phaseStep& step_;
  std::shared_ptr<gui::Circle> circle_;
  std::shared_ptr<gui::Text> mark_;
  std::shared_ptr<gui::Text> name_;
};

}  // namespace

void phaseStep::SetState(int state) {
  state_ = state;
  // Refresh makes the renderer read State() again and apply the matching look.
  Refresh();
}

std::unique_ptr<gui::WidgetRenderer> phaseStep::CreateRenderer() { return std::make_unique<phaseRenderer>(*this); }

std::shared_ptr<phaseStep> newPhaseStep(int number, std::string name) {
  return std::make_shared<phaseStep>(number, std::move(name));
}

}  // namespace ui
