/*
 * Gives Icon a renderer with a single Image that covers the whole widget using Contain fill.
 * SetResource stores the resource and calls Refresh, which passes it to that Image.
 */
#include "gui/icon.h"

#include "gui/canvas.h"

namespace gui {
namespace {

class IconRenderer : public WidgetRenderer {
 public:
  explicit IconRenderer(Icon& icon) : icon_(icon), image_(std::make_shared<Image>()) {
    image_->FillMode = ImageFill::Contain;
  }
  void Layout(gui::Size size) override {
    image_->Move({});
    image_->Resize(size);
  }
  gui::Size MinSize() override {
    // Both sides use the same theme size, so the minimum is square whatever shape the resource
    // has.
    float s = ThemeSize(&icon_, "iconInlineSize");
    return {s, s};
  }
  void Refresh() override { image_->Resource = icon_.GetResource(); }
  std::vector<CanvasObjectPtr> Objects() override { return {image_}; }

 private:
  Icon& icon_;
  std::shared_ptr<Image> image_;
};

}  // namespace

void Icon::SetResource(ResourcePtr resource) {
  resource_ = std::move(resource);
  Refresh();
}

std::unique_ptr<WidgetRenderer> Icon::CreateRenderer() { return std::make_unique<IconRenderer>(*this); }

std::shared_ptr<Icon> NewIcon(ResourcePtr resource) { return std::make_shared<Icon>(std::move(resource)); }

}  // namespace gui
