/*
 * Implements the push button and the renderer that draws it from four canvas objects: a
 * background, a focus ring, an icon and a text. The button stores its text, icon and hover, focus
 * and pressed flags, and calls Refresh after each change. The renderer's Refresh takes colours
 * from the theme by importance and state, sets each object's parent to the button, then calls
 * Layout. Layout centres the icon and text as one block and fits the ring around that block. A tap
 * sets the pressed flag and starts a 150 ms animation whose end clears the flag again.
 */
#include "gui/button.h"

#include <algorithm>

#include "gui/animation.h"
#include "gui/canvas.h"
#include "gui/fonts.h"

namespace gui {
namespace {

// Low returns null, which Refresh reads as no fill at all. Medium, and any value the switch does
// not name, falls through to "button".
const char* BackgroundName(Importance importance) {
  switch (importance) {
    case Importance::High:
      return "primary";
    case Importance::Danger:
      return "error";
    case Importance::Warning:
      return "warning";
    case Importance::Success:
      return "success";
    case Importance::Low:
      return nullptr;
    case Importance::Medium:
      break;
  }
  return "button";
}

// Low and Medium share the plain foreground.
const char* ForegroundName(Importance importance) {
  switch (importance) {
    case Importance::High:
      return "foregroundOnPrimary";
    case Importance::Danger:
      return "foregroundOnError";
    case Importance::Warning:
      return "foregroundOnWarning";
    case Importance::Success:
      return "foregroundOnSuccess";
    default:
      return "foreground";
  }
}

constexpr TextStyle kButtonStyle{.bold = true};
// The focus ring sits this far inside the edge when the padding leaves room for it,
// and moves outward along an axis where the padding is too thin to keep it off the text.
constexpr float kRingInset = 2;
constexpr float kRingWidth = 2;
// Least gap between the content and the inner edge of the ring's stroke; RingInset subtracts it
// together with kRingWidth from the room on each axis.
constexpr float kRingClearance = 4;
// Alpha given to the icon while the button is disabled.
constexpr float kDisabledIconAlpha = 0.35f;

class ButtonRenderer : public WidgetRenderer {
 public:
  // The objects are created once here and only changed after that; Refresh fills in their colours
  // and content.
  explicit ButtonRenderer(Button& button) : button_(button) {
    bg_ = std::make_shared<Rectangle>();
    ring_ = std::make_shared<Rectangle>();
    text_ = std::make_shared<Text>();
    text_->TextStyle = kButtonStyle;
    icon_ = std::make_shared<Image>();
    icon_->FillMode = ImageFill::Contain;
  }

  // Example: a button 100x24 with content 60x20 has 20 of room across and 2 of room down. ringX =
  // min(2, 20-4-2) = 2, and ringY = min(2, 2-4-2) = -4. The ring therefore starts 4 above the
  // button and is 32 tall. The ring's corner radius uses the bg radius from the last Refresh, and
  // Refresh ends by calling Layout.
  void Layout(gui::Size size) override {
    bg_->Move({});
    bg_->Resize(size);
    // ContentSize also stores the current text and text size on text_, so the MinSize call further
    // down measures the current text.
    auto content = ContentSize();
    float ringX = RingInset((size.width - content.width) / 2);
    float ringY = RingInset((size.height - content.height) / 2);
    ring_->Move({ringX, ringY});
    // The clamp keeps the ring size from going negative when the button is smaller than twice the
    // inset.
    ring_->Resize({std::max(0.0f, size.width - 2 * ringX), std::max(0.0f, size.height - 2 * ringY)});
    // Never rounder than the button: a rounder corner would cut into the clearance.
    ring_->CornerRadius = std::max(0.0f, bg_->CornerRadius - std::max({ringX, ringY, 0.0f}));
    // x is the left edge of the centred icon-and-text block; the icon goes first and the text
    // follows it.
    float x = (size.width - content.width) / 2;
    float iconSize = IconSize();
    if (HasIcon()) {
      icon_->Move({x, (size.height - iconSize) / 2});
      icon_->Resize({iconSize, iconSize});
      // The padding gap goes between the icon and the text only when there is text.
      x += iconSize + (button_.Text().empty() ? 0 : ThemeSize(&button_, "padding"));
    }
    auto t = text_->MinSize();
    text_->Move({x, (size.height - t.height) / 2});
    text_->Resize(t);
  }

  // Padding is 2*pad on each side across and pad on each side down. Example: pad 4 and content
  // 50x20 give 66x28.
  gui::Size MinSize() override {
    float pad = ThemeSize(&button_, "innerPadding");
    auto content = ContentSize();
    return {content.width + 4 * pad, content.height + 2 * pad};
  }

  void Refresh() override {
    auto variant = AppVariant();
    auto theme = ThemeOf(&button_);
    const char* bgName = BackgroundName(button_.Importance);
    // Low has no theme fill, so it keeps a default-constructed Color.
    gui::Color bg = bgName ? theme->Color(bgName, variant) : gui::Color{};
    gui::Color fg = theme->Color(ForegroundName(button_.Importance), variant);
    if (button_.Disabled()) {
      // Disabled overrides hover and pressed; a Low button stays without a fill.
      if (bgName) bg = theme->Color("disabledButton", variant);
      fg = theme->Color("disabled", variant);
    } else {
      if (button_.Hovered()) bg = Blend(bg, theme->Color("hover", variant));
      // Pressed is blended on top of any hover blend.
      if (button_.Pressed()) bg = Blend(bg, theme->Color("pressed", variant));
    }
    bg_->FillColor = bg;
    bg_->CornerRadius = theme->Size("buttonRadius");
    // Focus is a ring in the text colour, not a fill: themes may answer "focus" with an
    // opaque colour, and a fill would take the button's own colours and contrast.
    ring_->StrokeColor = fg;
    ring_->StrokeWidth = kRingWidth;
    // The ring is shown only while the button is focused and enabled.
    if (button_.Focused() && !button_.Disabled()) {
      ring_->Show();
    } else {
      ring_->Hide();
    }
    text_->Content = button_.Text();
    text_->TextSize = theme->Size("text");
    text_->Color = fg;
    icon_->Resource = button_.Icon();
    // Icons keep their own colours, so a disabled one fades instead, like its text.
    icon_->Alpha = button_.Disabled() ? kDisabledIconAlpha : 1;
    if (HasIcon()) {
      icon_->Show();
    } else {
      icon_->Hide();
    }
    // The lock is empty when no shared_ptr owns the button; the parents are then left unchanged.
    if (auto self = button_.weak_from_this().lock()) {
      for (auto& o : Objects()) o->SetParent(self);
    }
    // A new text or icon changes the content size, so positions are laid out again at the button's
    // current size.
    Layout(button_.GetSize());
  }

  std::vector<CanvasObjectPtr> Objects() override { return {bg_, ring_, icon_, text_}; }

 private:
  // The ring's inset on one axis, negative outside the edge, given the room between the
  // edge and the content there.
  static float RingInset(float room) { return std::min(kRingInset, room - kRingClearance - kRingWidth); }
  bool HasIcon() const { return button_.Icon() != nullptr; }
  float IconSize() const { return ThemeSize(&button_, "iconInlineSize"); }
  // A button with no text still reports the text's line height, but with zero width. Example: icon
  // 20, text 40x18 and padding 4 give 64x20.
  gui::Size ContentSize() {
    text_->TextSize = ThemeSize(&button_, "text");
    text_->Content = button_.Text();
    auto t = text_->MinSize();
    if (button_.Text().empty()) t.width = 0;
    if (!HasIcon()) return t;
    float iconSize = IconSize();
    float gap = button_.Text().empty() ? 0 : ThemeSize(&button_, "padding");
    return {t.width + iconSize + gap, std::max(t.height, iconSize)};
  }

  // The button is referenced, not owned, by its renderer.
  Button& button_;
  std::shared_ptr<Rectangle> bg_;
  std::shared_ptr<Rectangle> ring_;
  std::shared_ptr<Text> text_;
  std::shared_ptr<Image> icon_;
};

}  // namespace

void Button::SetText(std::string text) {
  text_ = std::move(text);
  Refresh();
}

void Button::SetIcon(ResourcePtr icon) {
  icon_ = std::move(icon);
  Refresh();
}

// Taps on a disabled button are dropped before any state changes. The animation is built on the
// first tap only, and each later tap restarts it.
void Button::Tapped(const PointEvent&) {
  if (Disabled()) return;
  pressed_ = true;
  Refresh();
  if (!pressAnimation_) {
    std::weak_ptr<CanvasObject> weak = weak_from_this();
    // The callback holds only a weak pointer, so the animation does not keep the button alive. The
    // flag is cleared only when the animation reaches done == 1.
    pressAnimation_ = NewAnimation(std::chrono::milliseconds(150), [weak](float done) {
      if (done < 1) return;
      // The cast is needed because weak_from_this yields a CanvasObject pointer.
      if (auto self = std::dynamic_pointer_cast<Button>(weak.lock())) {
        self->pressed_ = false;
        self->Refresh();
      }
    });
  }
  pressAnimation_->Start();
  if (OnTapped) {
    // The handler may drop the last other reference to this button.
    auto keep = weak_from_this().lock();
    // The handler is copied so it can reassign OnTapped while it runs without destroying itself.
    auto handler = OnTapped;
    handler();
  }
}

void Button::FocusGained() {
  focused_ = true;
  Refresh();
}

void Button::FocusLost() {
  focused_ = false;
  Refresh();
}

void Button::TypedKey(const KeyEvent& event) {
  // Each of the three keys taps the button with an empty point event.
  if (event.name == "Space" || event.name == "Return" || event.name == "Enter") Tapped({});
}

void Button::MouseIn(const MouseEvent&) {
  hovered_ = true;
  Refresh();
}

void Button::MouseOut() {
  hovered_ = false;
  Refresh();
}

// The renderer is bound to this button for its whole life.
std::unique_ptr<WidgetRenderer> Button::CreateRenderer() { return std::make_unique<ButtonRenderer>(*this); }

std::shared_ptr<Button> NewButton(std::string text, std::function<void()> onTapped) {
  // Made without an icon, so HasIcon is false and the icon stays hidden.
  return std::make_shared<Button>(std::move(text), nullptr, std::move(onTapped));
}

std::shared_ptr<Button> NewButtonWithIcon(std::string text, ResourcePtr icon, std::function<void()> onTapped) {
  return std::make_shared<Button>(std::move(text), std::move(icon), std::move(onTapped));
}

}  // namespace gui
