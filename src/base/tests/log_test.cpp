// The process log: each entry is one dated line, whatever its message holds.
#include "base/log.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "base/testing/log_capture.h"

namespace base {
namespace {

TEST(Log, EachEntryIsOnePrintableLine) {
  struct Case {
    const char* name;
    std::string message;
    std::string line;  // after the date, the time and a blank
  } cases[] = {
      {"plain", "discovery: done", "discovery: done"},
      {"trailing newline, not doubled", "operation: done\n", "operation: done"},
      {"one trailing newline only", "operation: done\n\n", "operation: done\\x0A"},
      {"embedded newline of joined errors", Join({Error::New("first failed"), Error::New("second failed")}).message(),
       "first failed\\x0Asecond failed"},
      {"a faked entry", "stage: x\n2024/01/01 00:00:00 result: fine", "stage: x\\x0A2024/01/01 00:00:00 result: fine"},
      {"carriage return", "stage: x\rresult: fine", "stage: x\\x0Dresult: fine"},
      // Windows system messages end their lines with "\r\n": both bytes stay, escaped, and only
      // a final "\n" ends the entry.
      {"Windows line end inside", "operation: The device is not ready.\r\nCheck the USB drive.",
       "operation: The device is not ready.\\x0D\\x0ACheck the USB drive."},
      {"Windows line end at the end", "operation: done\r\n", "operation: done\\x0D"},
      {"Windows line ends inside and at the end", "first line\r\nsecond line\r\n\r\n",
       "first line\\x0D\\x0Asecond line\\x0D\\x0A\\x0D"},
      {"C1 control sequence", "stage: \u009b2J", "stage: \\xC2\\x9B2J"},
      {"line separator", "stage: x\u2028result: fine", "stage: x\\xE2\\x80\\xA8result: fine"},
      {"direction override", "USB excluded: \u202eXOB", "USB excluded: \\xE2\\x80\\xAEXOB"},
      {"text beyond ASCII kept", "Korvale download directory: /home/José 日本",
       "Korvale download directory: /home/José 日本"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture capture;
    Log(c.message);
    std::string text = capture.Text();
    const std::size_t stamp = LogTimestamp().size();
    ASSERT_GT(text.size(), stamp);
    EXPECT_EQ(text.substr(stamp), " " + c.line + "\n");
  }
}

}  // namespace
}  // namespace base
