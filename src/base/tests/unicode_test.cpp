// The one conversion between UTF-8 and the UTF-16 of Windows calls, and the printable form
// of outside text in messages.
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Unicode, UTF16RoundTripsAndRefusesWhatWouldCutOrCorruptAPath) {
  struct Case {
    const char* name;
    std::string_view utf8;
    std::size_t units;  // 0: refused
  } cases[] = {
      {"device path", "\\\\.\\PhysicalDrive3", 18},
      {"two-, three- and four-byte characters", "José 日本 𝄞", 10},
      {"empty", "", 0},
      {"embedded NUL", std::string_view("a\0b", 3), 0},
      {"overlong NUL", "\xC0\x80", 0},
      {"lone continuation byte", "a\x80", 0},
      {"encoded surrogate", "\xED\xA0\x80", 0},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"cut sequence", "\xE6\x97", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto wide = UTF16FromUTF8(c.utf8);
    if (c.units == 0 && !c.utf8.empty()) {
      EXPECT_FALSE(wide);
      continue;
    }
    ASSERT_TRUE(wide) << wide.error().message();
    EXPECT_EQ(wide->size(), c.units);
    EXPECT_EQ(UTF16ToUTF8(*wide), c.utf8);
  }
}

TEST(Unicode, UTF8StopsAtNulAndReplacesUnpairedSurrogates) {
  EXPECT_EQ(UTF16ToUTF8(std::u16string_view(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(UTF16ToUTF8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(UTF16ToUTF8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(Unicode, PrintableKeepsCharactersAndEscapesTheRest) {
  struct Case {
    std::string_view text;
    std::string printable;
  } cases[] = {
      {"José 日本 𝄞", "José 日本 𝄞"},
      {"a\xFF\xFE"
       "b",
       "a\\xFF\\xFEb"},
      {"cut \xE6\x97", "cut \\xE6\\x97"},
      {"line\nbreak\ttab\x7F", "line\\x0Abreak\\x09tab\\x7F"},
      {std::string_view("nul\0", 4), "nul\\x00"},
      {"\xC0\x80", "\\xC0\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printable);
    EXPECT_EQ(PrintableUTF8(c.text), c.printable);
  }
}

}  // namespace
}  // namespace base
