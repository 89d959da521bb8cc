// Text on a Windows console: what its screen shows of the log's lines and of text written
// after what a C stream still held, whatever the console's code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/testing/own_console.h"
#include "base/text_output.h"

namespace base {
namespace {

constexpr const char* kPathError = "open C:\\T\u00e4rlume \u65e5\u672c\\nope.json: Path not found";

TEST(TextOutputWindows, AConsoleShowsTheTextAsWritten) {
  struct Case {
    const char* name;
    std::function<void(std::FILE*)> write;
    std::vector<std::string> rows;  // how the screen's rows end (the log's start with the time)
  };
  const Case cases[] = {
      {"a log line", [](std::FILE*) { Log(kPathError); }, {std::string(" ") + kPathError}},
      {"lines",
       [](std::FILE* out) { WriteText(out, "T\u00e4rlume\n\u65e5\u672c\n"); },
       {"T\u00e4rlume", "\u65e5\u672c"}},
      {"after what the stream held",
       [](std::FILE* out) {
         std::fputs("held, ", out);
         WriteText(out, "then T\u00e4rlume\n");
       },
       {"held, then T\u00e4rlume"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::OwnConsole console;
    std::FILE* out = ::_wfopen(L"CONOUT$", L"w");
    ASSERT_NE(out, nullptr);
    SetLogOutput(out);
    c.write(out);
    SetLogOutput(nullptr);
    std::fclose(out);

    std::vector<std::string> lines = console.Lines();
    ASSERT_GE(lines.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_TRUE(lines[i].ends_with(c.rows[i])) << "row " << i << " reads " << lines[i];
    }
  }
}

}  // namespace
}  // namespace base
