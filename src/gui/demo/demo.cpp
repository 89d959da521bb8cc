/*
 * Builds one window holding an example of each widget, canvas primitive and layout, with a File
 * menu whose Quit item quits the app. On request it also opens a pop-up and a confirmation dialog
 * over that window. AccentTheme changes only the "primary" colour of the default theme. It is
 * applied to one High button through a theme override, so the override shows beside an ordinary
 * High button. Only the window and the progress bar are returned for callers to drive.
 */
#include "gui/demo/demo.h"

#include "gui/activity.h"
#include "gui/button.h"
#include "gui/canvas.h"
#include "gui/container.h"
#include "gui/dialog.h"
#include "gui/icon.h"
#include "gui/label.h"
#include "gui/menu.h"
#include "gui/popup.h"
#include "gui/scroll.h"
#include "gui/select.h"
#include "gui/separator.h"

namespace gui {
namespace {

// Inline SVG markup that is registered below as the logo resource, used by the side icon and the
// canvas image.
const char kLogoSvg[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 48 48\">"
    "<rect x=\"4\" y=\"4\" width=\"40\" height=\"40\" rx=\"8\" fill=\"#53cce6\"/>"
    "<circle cx=\"24\" cy=\"24\" r=\"10\" fill=\"#00002e\"/></svg>";

// Colours come from a small override so the demo shows that overrides apply.
class AccentTheme : public Theme {
 public:
  // High buttons fill with "primary", so only the button inside the override looks different from
  // `high`.
  gui::Color Color(const std::string& name, Variant v) const override {
    if (name == "primary") return gui::Color::Hex(0xE0457B);
    return DefaultTheme()->Color(name, v);
  }
  ResourcePtr Font(const TextStyle& s) const override { return DefaultTheme()->Font(s); }
  ResourcePtr Icon(const std::string& n) const override { return DefaultTheme()->Icon(n); }
  float Size(const std::string& n) const override { return DefaultTheme()->Size(n); }
};

}  // namespace

Demo BuildDemo(App& app, bool popUps) {
  Demo demo;
  auto window = app.NewWindow("Toolkit demo");
  demo.window = window;
  auto logo = NewStaticResource("logo.svg", kLogoSvg);

  auto heading = NewLabel("Every widget, layout and pop-up");
  heading->TextStyle.bold = true;
  heading->SizeName = "headingText";
  auto wrapped = NewLabel(
      "This label wraps its words onto as many lines as the width allows, and the one below cuts itself "
      "short with an ellipsis when it does not fit.");
  wrapped->Wrapping = TextWrap::Word;
  auto truncated = NewLabel("A long single line that is truncated at the end of the available width of the column");
  truncated->Truncation = TextTruncation::Ellipsis;
  auto mono = NewLabel("42%  monospace \xE2\x9C\x93");
  mono->TextStyle.monospace = true;
  mono->Alignment = TextAlign::Trailing;

  auto low = NewButton("Low", nullptr);
  low->Importance = Importance::Low;
  // The only button with an icon, so it shows the icon-and-text layout.
  auto medium = NewButtonWithIcon("Medium", DefaultTheme()->Icon("info"), nullptr);
  auto high = NewButton("High", nullptr);
  high->Importance = Importance::High;
  auto disabled = NewButton("Disabled", nullptr);
  disabled->Disable();
  auto themed = NewButton("Override", nullptr);
  // Set to High so its fill comes from the overridden "primary".
  themed->Importance = Importance::High;

  auto select = NewSelect({"First option", "Second option"}, nullptr);
  select->SetSelected("Second option");
  auto spinner = NewActivity();
  spinner->Start();
  demo.progress = NewProgressBar();
  demo.progress->SetValue(0.6);

  auto rect = NewRectangle(Color::Hex(0x2E7D32));
  rect->CornerRadius = 8;
  rect->StrokeColor = Color::Hex(0xA5D6A7);
  rect->StrokeWidth = 2;
  // Circle::MinSize is always zero, while the rectangle and image get explicit minimum sizes here.
  rect->SetMinSize({60, 40});
  auto circle = NewCircle(Color::Hex(0xF9A825));
  auto text = NewText("canvas text", Color::Hex(0x90CAF9));
  auto image = NewImageFromResource(logo);
  image->FillMode = ImageFill::Contain;
  image->SetMinSize({40, 40});

  Objects rows;
  // Twelve rows in a scroll area 90 high, so the rows overflow it and it can scroll.
  for (int i = 1; i <= 12; ++i) rows.push_back(NewLabel("Scrolled row " + std::to_string(i)));
  auto scroll = NewVScroll(NewVBox(rows));
  scroll->SetMinSize({200, 90});

  auto buttons = NewHBox(
      {low, medium, high, disabled, NewThemeOverride(themed, std::make_shared<AccentTheme>()), NewSpacer(), spinner});
  auto grid = NewGridWithColumns(4, {rect, NewStack({circle}), NewCenter({text}), image});
  auto wrap = NewGridWrap({60, 24}, {NewLabel("a"), NewLabel("b"), NewLabel("c")});
  auto column =
      NewVBox({heading, wrapped, truncated, mono, NewSeparator(), buttons, select, demo.progress, grid, wrap, scroll});
  auto side = NewVBox({NewIcon(logo), NewLabel("Side"), NewSpacer()});
  // No top or right edge. The footer sits at the bottom, the side column on the left, and the main
  // column in the centre with padding 8, 8, 12 and 12.
  auto content = NewBorder(nullptr, NewLabel("Footer in a border layout"), NewPadded({side}), nullptr,
                           {NewCustomPadded(8, 8, 12, 12, column)});
  window->SetContent(content);
  // Quit captures app by reference, so the app must outlive the window's menu.
  window->SetMainMenu(NewMainMenu({NewMenu("File", {NewMenuItem("Quit", [&app] { app.Quit(); })}),
                                   NewMenu("Help", {NewMenuItem("About", nullptr)})}));
  window->Resize({900, 640});

  // Both are shown at once, with the dialog given no answer callback.
  if (popUps) {
    auto tip = NewPopUp(NewPadded({NewLabel("A non-modal pop-up")}), window);
    tip->ShowAtPosition({560, 60});
    ShowConfirm("Confirm something?", "A modal dialog over the whole window, menu bar included.", nullptr, window);
  }
  return demo;
}

}  // namespace gui
