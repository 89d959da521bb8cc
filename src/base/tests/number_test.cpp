/*
 * Tests that ParseWhole reads the entire text as a plain decimal number for both int and unsigned.
 */
#include "base/number.h"

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace base {
namespace {

// Only digits with an optional leading minus are accepted, and leading zeros are allowed. A plus
// sign, whitespace, a hex prefix, an exponent, empty text or an out-of-range value gives nothing,
// and unsigned also refuses "-3".
TEST(ParseWhole, TakesTheWholeTextAsADecimalNumberOrNothing) {
  struct {
    std::string_view text;
    std::optional<int> asInt;
    std::optional<unsigned> asUnsigned;
  } cases[] = {
      {"7", 7, 7u},
      {"0", 0, 0u},
      {"0065535", 65535, 65535u},
      {"-3", -3, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"+3", std::nullopt, std::nullopt},
      {" 3", std::nullopt, std::nullopt},
      {"3 ", std::nullopt, std::nullopt},
      {"3\n", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"99999999999", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(ParseWhole<int>(c.text), c.asInt);
    EXPECT_EQ(ParseWhole<unsigned>(c.text), c.asUnsigned);
  }
}

}  // namespace
}  // namespace base
