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
      // What a terminal or a text viewer would take as a control, a line break or a change of
      // direction: escaped byte by byte, as the bytes that are not UTF-8 are.
      {"\u009b2J csi", "\\xC2\\x9B2J csi"},
      {"c1 \u0080 \u0085 \u009f, not \u00a0", "c1 \\xC2\\x80 \\xC2\\x85 \\xC2\\x9F, not \u00a0"},
      {"line\u2028para\u2029", "line\\xE2\\x80\\xA8para\\xE2\\x80\\xA9"},
      {"\u202a\u202e evil.exe \u202c", "\\xE2\\x80\\xAA\\xE2\\x80\\xAE evil.exe \\xE2\\x80\\xAC"},
      {"\u2066\u2069 isolates, not \u2027 \u202f \u2065 \u206a",
       "\\xE2\\x81\\xA6\\xE2\\x81\\xA9 isolates, not \u2027 \u202f \u2065 \u206a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printable);
    EXPECT_EQ(PrintableUTF8(c.text), c.printable);
  }
}

}  // namespace
}  // namespace base
