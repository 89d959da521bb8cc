// Draws the creator view in each main state in a real window under Xvfb, in the dark
// and the light variant, and checks the pictures. They stay in the build folder's
// "screenshots" for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ui/tests/picture.h"

namespace {

using ui::testing::LoadPicture;
using ui::testing::Picture;

const char* const kStates[] = {"scanning", "drive", "writing", "verifying", "success",
                               "failure",  "erase", "stop",    "picker"};
// Close looks: the practice download line, a long drive name, quiet buttons in focus.
const char* const kDetailStates[] = {"practice-download", "long-name", "focus-details", "focus-refresh", "focus-skip"};

TEST(CreatorWindow, DrawsEveryMainStateInBothVariants) {
  const std::filesystem::path dir = TARLUME_SCREENSHOTS;
  // Only this test's pictures: other tests save theirs in the same folder.
  if (std::filesystem::is_directory(dir)) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().filename().string().starts_with("creator-")) std::filesystem::remove(entry.path());
    }
  }
  std::string command =
      std::string("xvfb-run -a -s \"-screen 0 1280x800x24\" '") + TARLUME_CREATOR_DEMO + "' '" + dir.string() + "'";
  // xvfb-run -a can lose a race for a display number with a parallel test: try again.
  int status = -1;
  for (int attempt = 0; attempt < 3 && status != 0; ++attempt) status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << command;

  for (const char* variant : {"dark", "light"}) {
    const Picture reference = LoadPicture(dir / (std::string("creator-drive-") + variant + ".png"));
    std::vector<const char*> states(std::begin(kStates), std::end(kStates));
    states.insert(states.end(), std::begin(kDetailStates), std::end(kDetailStates));
    for (const char* state : states) {
      SCOPED_TRACE(testing::Message() << state << " " << variant);
      const Picture p = LoadPicture(dir / (std::string("creator-") + state + "-" + variant + ".png"));
      ASSERT_EQ(p.width, 850);
      ASSERT_EQ(p.height, 620);
      EXPECT_GT(p.colours(252), 40u);
      if (std::string(state) != "drive") {
        EXPECT_NE(p.rgba, reference.rgba);
      }
      // The navy rail and the panel's corner in the variant's colour, except behind a
      // modal confirmation, which dims the window.
      if (std::string(state) != "erase" && std::string(state) != "stop") {
        EXPECT_EQ(p.rgb(10, 300), 0x00002Eu);
        EXPECT_EQ(p.rgb(845, 5), std::string(variant) == "dark" ? 0x171B29u : 0xFFFFFFu);
      }
    }

    // A name too long for the drive tile is cut inside it: the tile's bottom edge (at 282)
    // and the rows around it look as they do under a short name.
    const Picture longName = LoadPicture(dir / (std::string("creator-long-name-") + variant + ".png"));
    ASSERT_EQ(longName.width, 850);
    for (int y = 276; y <= 288; ++y) {
      for (int x = 290; x < 740; ++x) {
        ASSERT_EQ(longName.rgb(x, y), reference.rgb(x, y)) << variant << " at " << x << "," << y;
      }
    }
  }

  // The menu bar from the keyboard, drawn above the view: the marked title "USB" and, in
  // the open "Release" menu, the marked first item are lit like hover; the rest is not.
  for (const char* variant : {"dark", "light"}) {
    SCOPED_TRACE(variant);
    const std::uint32_t plain = std::string(variant) == "dark" ? 0x171B29u : 0xFFFFFFu;
    const Picture bar = LoadPicture(dir / (std::string("creator-menubar-") + variant + ".png"));
    ASSERT_EQ(bar.width, 850);
    ASSERT_GT(bar.height, 620);
    const int barHeight = bar.height - 620, middle = barHeight / 2;
    EXPECT_TRUE(bar.is(845, middle, plain, 0));
    EXPECT_FALSE(bar.is(2, middle, plain));
    const Picture menu = LoadPicture(dir / (std::string("creator-menu-") + variant + ".png"));
    ASSERT_EQ(menu.height, bar.height);
    EXPECT_TRUE(menu.is(2, middle, plain, 0));  // "USB" is no longer marked
    // Down the open menu, right of its texts: the marked row, then the plain one.
    const int x = 190;
    std::vector<bool> lit;
    for (int y = barHeight + 3; y < barHeight + 60; ++y) {
      bool isPlain = menu.is(x, y, plain, 0);
      if (lit.empty() || lit.back() == isPlain) lit.push_back(!isPlain);
    }
    ASSERT_GE(lit.size(), 2u);
    EXPECT_TRUE(lit[0]);
    EXPECT_FALSE(lit[1]);
  }
}

}  // namespace
