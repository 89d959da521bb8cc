/*
 * Builds one driveTile row for each drive-and-label pair, stacks the rows in a vertical scroll
 * list under a title, and shows them as a non-modal pop-up aligned with the anchor tile. All row
 * handlers share a weak pointer to the pop-up, which is set once the pop-up exists, and a shared
 * copy of onSelect. A tap hides the pop-up, then passes that row's label on. The pop-up opens
 * below the anchor unless it would cross the canvas's bottom margin, in which case it opens above.
 */
#include "ui/drive_picker.h"

#include <algorithm>

#include "gui/container.h"
#include "gui/scroll.h"
#include "ui/presentation.h"
#include "ui/theme.h"

namespace ui {
namespace {

constexpr float kRowHeight = 84;
// 252 = 3 × kRowHeight.
constexpr float kListMaxHeight = 252;  // three rows without scrolling
constexpr float kListWidth = 260;
constexpr float kAnchorGap = 4;
constexpr float kCanvasMargin = 12;

bool sameDrive(const safety::Device& a, const safety::Device& b) {
  // Both must match, so the same path with a different Identity is treated as another drive.
  return a.Path == b.Path && a.Identity == b.Identity;
}

}  // namespace

std::shared_ptr<gui::PopUp> showDrivePicker(const std::shared_ptr<gui::Window>& window,
                                            const std::shared_ptr<driveTile>& anchor,
                                            const std::vector<safety::Device>& drives,
                                            const std::vector<std::string>& labels, const safety::Device* current,
                                            std::function<void(const std::string&)> onSelect) {
  auto rows = gui::NewVBox({});
  // A shared cell, because the rows' handlers are made before the pop-up exists; it is filled in
  // after NewPopUp.
  auto popUp = std::make_shared<std::weak_ptr<gui::PopUp>>();
  auto select = std::make_shared<std::function<void(const std::string&)>>(std::move(onSelect));
  // Entries beyond the shorter of the two vectors are ignored.
  const std::size_t count = std::min(drives.size(), labels.size());
  for (std::size_t i = 0; i < count; ++i) {
    auto row = newDriveTile();
    // The row look is chosen when the tile first lays out: set it before anything else.
    row->picker = true;
    // A null `current` marks no row.
    row->selected = current != nullptr && sameDrive(*current, drives[i]);
    row->SetDevice(drives[i]);
    row->OnTapped = [popUp, select, label = labels[i]] {
      // Hiding may free this row; keep what the callback needs first.
      auto keep = popUp->lock();
      auto callback = *select;
      auto chosen = label;
      if (keep) keep->Hide();
      if (callback) callback(chosen);
    };
    rows->Add(row);
  }

  auto title = pad(copyLabel("Choose your USB drive", 13, false).wrapper, 4, 8, 4, 4);
  auto list = gui::NewVScroll(rows);
  // Two drives give a 168-high list; five give 252, and the rest scroll.
  list->SetMinSize({kListWidth, std::min(static_cast<float>(count) * kRowHeight, kListMaxHeight)});
  auto content = pad(gui::NewBorder(title, nullptr, nullptr, nullptr, {list}), 8, 8, 8, 8);

  auto picker = gui::NewPopUp(content, window);
  *popUp = picker;
  const gui::Size canvas = window->CanvasSize();
  // The pop-up matches the anchor's width, capped at the canvas width minus 24.
  const float width = std::min(anchor->GetSize().width, canvas.width - 24);
  const float height = gui::MinSizeForWidth(content, width).height;
  picker->Resize({width, height});

  const gui::Position at = window->AbsolutePositionOf(anchor.get());
  float y = at.y + anchor->GetSize().height + kAnchorGap;
  // On a 600-high canvas, an anchor at y 400 that is 78 high and a 200-high list: below would
  // start at 482 and end at 682, past 588, so y becomes max(12, 400 − 200 − 4) = 196.
  if (y + height > canvas.height - kCanvasMargin) y = std::max(kCanvasMargin, at.y - height - kAnchorGap);
  picker->ShowAtPosition({at.x, y});
  return picker;
}

}  // namespace ui
