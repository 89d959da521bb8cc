/*
 * Tests command-line flag parsing through a fixed set of one bool and two string flags: which
 * syntax is accepted, where flag parsing stops, and when parsing reports help or an error. It also
 * checks the exact complaint and usage text, and the exit status for each outcome.
 */
#include "base/flags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/testing/temp_stream.h"

namespace base {
namespace {

// What one parse left behind: the outcome, each flag's value, the arguments after the flags, and
// everything written to the error stream.
struct Parsed {
  FlagSet::Outcome outcome;
  bool dry_run;
  std::string worker;
  std::string download;
  std::vector<std::string> rest;
  std::string err;
};

// Each call builds a fresh FlagSet, so values from one case never carry into the next.
Parsed ParseArgs(std::vector<std::string> args) {
  FlagSet set("tarlume-usb-creator");
  bool* dry = set.Bool("dry-run", false, "practice without accessing physical disks");
  std::string* worker = set.String("worker", "", "privileged worker request");
  std::string* dl = set.String("download-only", "", "download here");
  base::testing::TempStream err;
  // Parse runs first; the flag values are read through their pointers afterwards, so they show
  // what parsing set.
  Parsed p{set.Parse(args, err.get()), false, "", "", {}, ""};
  p.dry_run = *dry;
  p.worker = *worker;
  p.download = *dl;
  p.rest = set.Args();
  p.err = err.Text();
  return p;
}

// Flags take one or two dashes; bool flags accept an optional "=value", and string flags take the
// next argument or everything after the first "=". Parsing stops at the first non-flag, at "--"
// (which is dropped) or at a lone "-". The help flags give kHelp, while an unknown or shortened
// name, a missing value, a bad bool or three dashes gives kError.
TEST(FlagsTest, Syntax) {
  using O = FlagSet::Outcome;
  struct Case {
    std::vector<std::string> args;
    O outcome;
    bool dry;
    std::string worker, download;
    size_t rest;
  } cases[] = {
      {{}, O::kOk, false, "", "", 0},
      {{"-dry-run"}, O::kOk, true, "", "", 0},
      {{"--dry-run=false"}, O::kOk, false, "", "", 0},
      {{"-dry-run=T"}, O::kOk, true, "", "", 0},
      {{"--worker", "/tmp/req.json"}, O::kOk, false, "/tmp/req.json", "", 0},
      {{"-worker=a=b"}, O::kOk, false, "a=b", "", 0},
      {{"-download-only=", "-worker", "w"}, O::kOk, false, "w", "", 0},
      {{"-dry-run", "extra", "-worker", "w"}, O::kOk, true, "", "", 3},
      {{"--", "-worker", "w"}, O::kOk, false, "", "", 2},
      {{"-"}, O::kOk, false, "", "", 1},
      {{"-help"}, O::kHelp, false, "", "", 0},
      {{"--h"}, O::kHelp, false, "", "", 0},
      {{"-nope"}, O::kError, false, "", "", 0},
      {{"-work"}, O::kError, false, "", "", 0},  // no abbreviations
      {{"-worker"}, O::kError, false, "", "", 0},
      {{"-dry-run=maybe"}, O::kError, false, "", "", 0},
      {{"---dry-run"}, O::kError, false, "", "", 0},
  };
  for (const auto& c : cases) {
    Parsed p = ParseArgs(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(p.outcome, c.outcome);
    // Any outcome other than kOk prints the usage, so only the usage header is checked there.
    if (c.outcome != O::kOk) {
      EXPECT_NE(p.err.find("Usage of tarlume-usb-creator:"), std::string::npos);
      continue;
    }
    EXPECT_EQ(p.dry_run, c.dry);
    EXPECT_EQ(p.worker, c.worker);
    EXPECT_EQ(p.download, c.download);
    EXPECT_EQ(p.rest.size(), c.rest);
  }
}

TEST(FlagsTest, ComplaintAndUsageText) {
  Parsed p = ParseArgs({"-nope"});
  // Usage lists flags sorted by name rather than in the order they were defined; string flags show
  // their type word and bool flags show none.
  EXPECT_EQ(p.err,
            "flag provided but not defined: -nope\n"
            "Usage of tarlume-usb-creator:\n"
            "  -download-only string\n    \tdownload here\n"
            "  -dry-run\n    \tpractice without accessing physical disks\n"
            "  -worker string\n    \tprivileged worker request\n");
  // Help exits with 0 and a parse error exits with 2.
  EXPECT_EQ(FlagSet::ExitStatus(FlagSet::Outcome::kHelp), 0);
  EXPECT_EQ(FlagSet::ExitStatus(FlagSet::Outcome::kError), 2);
}

}  // namespace
}  // namespace base
