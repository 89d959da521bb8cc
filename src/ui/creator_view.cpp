#include "ui/creator_view.h"

namespace ui {

std::shared_ptr<creatorView> newCreatorView(const std::shared_ptr<gui::Window>& window, bool practice) {
  auto view = std::make_shared<creatorView>();
  view->window = window;
  view->dry = practice;
  return view;
}

gui::Size creatorLayout::MinSize(const gui::Objects&) { return kMinSize; }

void creatorLayout::Layout(const gui::Objects& objects, gui::Size size) {
  if (objects.size() < 2) return;
  objects[0]->Move({0, 0});
  objects[0]->Resize({kRailWidth, size.height});
  objects[1]->Move({kRailWidth, 0});
  objects[1]->Resize({size.width - kRailWidth, size.height});
}

void toggleDriveDetails(const creatorView&, gui::Label&, gui::CanvasObject&) {}

std::string downloadAmount(std::int64_t, std::int64_t) { return {}; }

void creatorView::SetDevice(const ::safety::Device*) {}
void creatorView::SetScanning(bool) {}
void creatorView::SetBusy(bool) {}
void creatorView::Update(std::string_view, std::int64_t, std::int64_t) {}
void creatorView::SetResult(const base::Error&) {}
void creatorView::ResetResult() {}
void creatorView::ConfirmErase(::safety::Device, std::function<void(bool)>) {}

}  // namespace ui
