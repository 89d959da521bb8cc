// A numbered step marker of the write run: a circle with the number (or a check mark
// once done) and the step's name beside it.
#pragma once

#include <memory>
#include <string>

#include "gui/widget.h"

namespace ui {

class phaseStep final : public gui::Widget {
 public:
  static constexpr int kPending = 0;
  static constexpr int kActive = 1;
  static constexpr int kDone = 2;

  phaseStep(int number, std::string name) : number_(number), name_(std::move(name)) {}

  // Any value other than active or done shows the pending look.
  void SetState(int state);
  int State() const { return state_; }
  int Number() const { return number_; }
  const std::string& Name() const { return name_; }

  std::unique_ptr<gui::WidgetRenderer> CreateRenderer() override;

 private:
  int number_;
  int state_ = kPending;
  std::string name_;
};

std::shared_ptr<phaseStep> newPhaseStep(int number, std::string name);

}  // namespace ui
