// The creator window's menus from the keyboard alone, headless, in practice mode: the
// access check and the staging item are reached without the mouse.
#include <gtest/gtest.h>

#include "gui/dialog.h"
#include "ui/tests/controller_fakes.h"

namespace ui {
namespace {

// Each case builds a fresh practice window, focuses the drive tile and sends its keys: F10 then
// Down and Return, or Alt+U then Space, reach the access check; Alt+R then Return reaches the
// staging item. The answer must be a dialog with the menu bar closed, and Escape must close it and
// hand focus back to the tile.
TEST(CreatorMenuKeys, ItemsRunFromTheKeyboardAndEscapeDismissesTheirAnswer) {
  struct Case {
    std::vector<gui::KeyEvent> keys;
    std::string title;
    std::string message;
  } cases[] = {
      {{{.name = "F10"}, {.name = "Down"}, {.name = "Return"}}, "USB access", "Select a USB drive first."},
      {{{.name = "U", .alt = true}, {.name = "Space"}}, "USB access", "Select a USB drive first."},
      {{{.name = "R", .alt = true}, {.name = "Return"}},
       "Enable staging builds?",
       "Staging builds are for testing. Production remains the default each time you open the app."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title + " " + c.keys.front().name);
    testing::practiceWindow practice;
    auto& driver = *practice.app->Headless();
    auto& window = practice.window;
    auto& ctl = *practice.ctl;
    ASSERT_FALSE(ctl.scanInFlight());
    // The practice drive is found but not chosen, so the access check has no drive and answers
    // with its prompt.
    ASSERT_EQ(ctl.view().tile->Device(), nullptr);
    driver.Focus(ctl.view().tile);

    for (const auto& key : c.keys) driver.KeyDown(key);
    auto dialog = driver.TopDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Title(), c.title);
    EXPECT_EQ(dialog->Message(), c.message);
    EXPECT_FALSE(window->MenuBarActive());
    driver.TypeKey("Escape");
    EXPECT_EQ(driver.TopDialog(), nullptr);
    EXPECT_EQ(driver.Focused(), ctl.view().tile);
  }
}

}  // namespace
}  // namespace ui
