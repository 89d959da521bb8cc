/*
 * Draws a driveTile as a rounded background rectangle under a padded border row: the USB image on
 * the left, capacity over a check or chevron icon on the right, and name over maker in the middle.
 * The tile keeps its own device copy and state flags; taps and Space or Return go through
 * activate, while focus and hover changes set their flag and call Refresh. Each Refresh reads the
 * device and flags again, choosing texts, colours and icon visibility. The picker flag is also
 * read when the renderer is built, where it fixes the icon and the name's wrapping, so it must be
 * set before the tile first lays out.
 */
#include "ui/drive_tile.h"

#include <fmt/format.h>

#include "gui/canvas.h"
#include "gui/container.h"
#include "gui/icon.h"
#include "gui/label.h"
#include "ui/outline.h"
#include "ui/theme.h"

namespace ui {
namespace {

constexpr const char* kInviteName = "Select your USB drive";
constexpr const char* kInviteMaker = "Choose a drive to continue";
// The main tile's height holds two lines of name above the maker's line.
constexpr std::size_t kNameLines = 2;

class tileRenderer final : public gui::WidgetRenderer {
 public:
  explicit tileRenderer(driveTile& tile) : tile_(tile) {
    bg_ = gui::NewRectangle(gui::Color::Transparent());
    bg_->CornerRadius = 11;
    bg_->StrokeWidth = 1;

    auto name = copyLabel(kInviteName, 15, false);
    auto maker = copyLabel(kInviteMaker, 12, true);
    name_ = name.label;
    maker_ = maker.label;
    // Names and makers come from the device, of any length: each is cut with "…" to the
    // lines the tile's fixed height holds.
    for (auto* label : {&name_, &maker_}) {
      (*label)->Wrapping = gui::TextWrap::Off;
      (*label)->Truncation = gui::TextTruncation::Ellipsis;
    }
    if (!tile.picker) {
      // Only the main tile lets the name wrap, to at most two lines; picker rows keep it on one
      // line.
      name_->Wrapping = gui::TextWrap::Word;
      name_->MaxLines = kNameLines;
    }
    auto capacity = copyLabel("", 13, false);
    capacity_ = capacity.label;
    capacity_->Alignment = gui::TextAlign::Trailing;
    capacity_->Wrapping = gui::TextWrap::Off;
    capacity_->Truncation = gui::TextTruncation::Off;

    // Picker rows get a check, shown only on the selected row; the main tile gets a chevron.
    check_ = gui::NewIcon(outlineIcon(tile.picker ? "check.svg" : "chevron-down.svg"));

    auto usb = gui::NewImageFromResource(outlineIcon("usb.svg"));
    usb->FillMode = gui::ImageFill::Contain;
    usb->SetMinSize({29, 32});
    auto left = gui::NewCustomPadded(0, 0, 0, 10, usb);
    auto right =
        gui::NewCustomPadded(0, 0, 10, 0, gui::NewVBox({capacity.wrapper, gui::NewHBox({gui::NewSpacer(), check_})}));
    auto centre = gui::NewVBox({name.wrapper, maker.wrapper});
    content_ = gui::NewCustomPadded(16, 16, 16, 16, gui::NewBorder(nullptr, nullptr, left, right, {centre}));
  }

  void Layout(gui::Size size) override {
    bg_->Move({1, 1});
    // The background sits 1 inside each edge: a 260 × 78 tile gets a 258 × 76 rectangle.
    bg_->Resize({size.width - 2, size.height - 2});
    content_->Move({0, 0});
    content_->Resize(size);
  }

  gui::Size MinSize() override { return {260, 78}; }

  void Refresh() override {
    // Colours and stroke are reset on every refresh, so hover, selection or focus from an earlier
    // refresh does not linger.
    bg_->FillColor = appColor("inputBackground");
    bg_->StrokeColor = appColor("inputBorder");
    bg_->StrokeWidth = 1;

    if (const safety::Device* device = tile_.Device()) {
      name_->SetText(device->Name);
      maker_->SetText(device->Manufacturer + " USB drive");
      capacity_->SetText(fmt::format("{:.1f} GB", static_cast<double>(device->Capacity) / 1e9));
      check_->Show();
      if (tile_.picker) {
        // Picker rows replace the maker line with the shortened serial, since a list of drives
        // from the same maker would otherwise look alike.
        maker_->SetText("USB drive / " + pickerSerialText(*device));
        if (!tile_.selected) check_->Hide();
      }
      // The main tile showing a drive and the selected picker row use the selection colours; hover
      // colours only unselected picker rows.
      if (!tile_.picker || tile_.selected) {
        bg_->FillColor = appColor("selection");
        bg_->StrokeColor = appColor("tarlumeAccent");
      } else if (tile_.Hovered()) {
        bg_->FillColor = appColor("hover");
      }
    } else {
      name_->SetText(kInviteName);
      maker_->SetText(kInviteMaker);
      capacity_->SetText("");
      if (tile_.picker) {
        check_->Hide();
      } else {
        check_->Show();
      }
      // Checked in order: "empty" replaces both lines, then "scanning" replaces the maker line
      // alone, even when "empty" is also set.
      if (tile_.empty) {
        name_->SetText("No USB drives detected");
        maker_->SetText("Connect a drive, or click to check again.");
      }
      if (tile_.scanning) maker_->SetText("Checking connected USB drives\u2026");
    }

    // Focus is applied last, so its thicker accent stroke overrides every colour chosen above.
    if (tile_.Focused()) {
      bg_->StrokeWidth = 2;
      bg_->StrokeColor = appColor("tarlumeAccent");
    }

    bg_->Refresh();
    content_->Refresh();
  }

  std::vector<gui::CanvasObjectPtr> Objects() override { return {bg_, content_}; }

 private:
  driveTile& tile_;
  std::shared_ptr<gui::Rectangle> bg_;
  gui::ContainerPtr content_;
  std::shared_ptr<gui::Label> name_;
  std::shared_ptr<gui::Label> maker_;
  std::shared_ptr<gui::Label> capacity_;
  std::shared_ptr<gui::Icon> check_;
};

}  // namespace

std::string pickerSerialText(const safety::Device& device) {
  const std::string& serial = device.Serial;
  // A 10-byte serial "AB12345678" gives "…345678"; "ABC" stays "ABC"; an empty serial falls back
  // to the path's last element.
  if (serial.size() > 6) return "\u2026" + serial.substr(serial.size() - 6);
  if (!serial.empty()) return serial;
  auto cut = device.Path.find_last_of("/\\");
  return cut == std::string::npos ? device.Path : device.Path.substr(cut + 1);
}

void driveTile::SetDevice(std::optional<safety::Device> device) {
  device_ = std::move(device);
  Refresh();
}

void driveTile::activate() {
  // A disabled tile, or one with no handler, ignores taps and keys alike.
  if (Disabled() || !OnTapped) return;
  // A copy, so a handler that replaces OnTapped does not destroy itself mid-call.
  auto handler = OnTapped;
  handler();
}

void driveTile::Tapped(const gui::PointEvent&) { activate(); }

void driveTile::TypedKey(const gui::KeyEvent& event) {
  // Other keys are ignored, and TypedRune swallows typed characters.
  if (event.name == "Space" || event.name == "Return") activate();
}

void driveTile::TypedRune(char32_t) {}

void driveTile::FocusGained() {
  focused_ = true;
  Refresh();
}

void driveTile::FocusLost() {
  focused_ = false;
  Refresh();
}

void driveTile::MouseIn(const gui::MouseEvent&) {
  hovered_ = true;
  Refresh();
}

void driveTile::MouseMoved(const gui::MouseEvent&) {}

void driveTile::MouseOut() {
  hovered_ = false;
  Refresh();
}

std::unique_ptr<gui::WidgetRenderer> driveTile::CreateRenderer() { return std::make_unique<tileRenderer>(*this); }

std::shared_ptr<driveTile> newDriveTile() { return std::make_shared<driveTile>(); }

}  // namespace ui
