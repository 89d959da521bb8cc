/*
 * Tests cli::ProgressPrinter by feeding it (stage, done, total) calls and comparing what it writes
 * to a temporary stream. The expected text shows a line "stage: N%" whenever the percent, rounded
 * down to a multiple of five, differs from the last one printed, whatever the stage.
 */
#include "cli/download_only.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "base/testing/temp_stream.h"

namespace {

constexpr std::int64_t kMiB = 1 << 20;

// Builds a printer over a fresh temporary stream, lets `run` call it, and returns everything
// written.
std::string Printed(const std::function<void(cli::ProgressPrinter&)>& run) {
  base::testing::TempStream out;
  cli::ProgressPrinter printer(out.get());
  run(printer);
  return out.Text();
}

TEST(ProgressPrinter, HundredMiBInMiBChunksPrintsTwentyOneLines) {
  std::string text = Printed([](auto& p) {
    // The first call is 1 MiB of 100, which is 1 % and rounds down to 0 %, so the lines are 0 %
    // plus one for each multiple of five up to 100: 21 in all.
    for (std::int64_t i = 1; i <= 100; ++i) p("Downloading Korvale", i * kMiB, 100 * kMiB);
  });
  std::string want = "Downloading Korvale: 0%\n";
  for (int pct = 5; pct <= 100; pct += 5) want += "Downloading Korvale: " + std::to_string(pct) + "%\n";
  EXPECT_EQ(text, want);
}

TEST(ProgressPrinter, RoundingAndSharedLastPercent) {
  struct Step {
    const char* stage;
    std::int64_t done, total;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string want;
  } cases[] = {
      {"rounded down to multiples of five",
       {{"D", 4, 100}, {"D", 9, 100}, {"D", 10, 100}, {"D", 99, 100}, {"D", 100, 100}},
       "D: 0%\nD: 5%\nD: 10%\nD: 95%\nD: 100%\n"},
      {"truncated quotient", {{"D", 1, 3}, {"D", 2, 3}, {"D", 3, 3}}, "D: 30%\nD: 65%\nD: 100%\n"},
      {"retry after 35 % prints 0 %, then silent until 5 %",
       {{"D", 35, 100}, {"R", 0, 100}, {"D", 1, 100}, {"D", 4, 100}, {"D", 5, 100}},
       "D: 35%\nR: 0%\nD: 5%\n"},
      {"retry before 5 % prints nothing", {{"D", 3, 100}, {"R", 0, 100}, {"D", 4, 100}}, "D: 0%\n"},
      {"64 GiB does not overflow", {{"D", 68719476736LL, 68719476736LL}}, "D: 100%\n"},
  };
  // The last percent is shared across stages: after "R: 0%", D at 1 and 4 also round to 0 % and
  // print nothing until 5 %.
  for (const auto& c : cases) {
    std::string text = Printed([&](auto& p) {
      for (const auto& s : c.steps) p(s.stage, s.done, s.total);
    });
    EXPECT_EQ(text, c.want) << c.name;
  }
}

}  // namespace
