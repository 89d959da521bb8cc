// The desktop's variant as GTK_THEME states it; anything else, or nothing, is dark.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "gui/system_variant.h"

namespace gui {
namespace {

// Each case sets or unsets GTK_THEME and asks SystemVariant; the value found before the loop is
// put back afterwards, so later tests in the process see the environment as it was.
TEST(SystemVariantTest, FollowsGtkTheme) {
  struct Case {
    std::optional<std::string> gtkTheme;
    Variant want;
  };
  const Case cases[] = {
      {std::nullopt, kVariantDark},
      {"Adwaita:light", kVariantLight},
      {"Adwaita:dark", kVariantDark},
      {"Adwaita", kVariantDark},
      {"", kVariantDark},
  };
  const char* saved = std::getenv("GTK_THEME");
  // The string getenv returns may be overwritten by the setenv calls below, so it is copied before
  // the loop changes the variable.
  std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const auto& c : cases) {
    if (c.gtkTheme) {
      setenv("GTK_THEME", c.gtkTheme->c_str(), 1);
    } else {
      unsetenv("GTK_THEME");
    }
    EXPECT_EQ(SystemVariant(), c.want) << c.gtkTheme.value_or("(unset)");
  }
  if (restore) {
    setenv("GTK_THEME", restore->c_str(), 1);
  } else {
    unsetenv("GTK_THEME");
  }
}

}  // namespace
}  // namespace gui
