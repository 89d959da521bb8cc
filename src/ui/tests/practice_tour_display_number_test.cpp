// The practice tour with an Xvfb that does not give a usable display number: a stand-in
// first on PATH, which hangs, answers nonsense or ends; or with no usable temporary folder,
// or interrupted while it waits (the stand-in signals the tour, its parent). The tour names
// the step and the reason, ends with status 1, starts no server again after an interruption
// and leaves no server running and nothing in its temporary folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/tests/tour_run.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

// Keeps a tour that waits for ever from holding the test too: it alone is killed, and fails,
// and a server it left running still shows.
constexpr int kTourHangLimitSeconds = 120;

// The processes whose command line holds `text`.
std::vector<pid_t> processesRunning(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    if (cmdline.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

class PracticeTourDisplayNumber : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("tarlume-tour-display-test-" + std::to_string(::getpid()));
    bin = root / "bin";
    tmp = root / "tmp";
    fs::create_directories(bin);
    fs::create_directories(tmp);
    ASSERT_EQ(::mkfifo((root / "never").c_str(), 0600), 0);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path standIn() const { return bin / "Xvfb"; }
  // An Xvfb whose script gets the tour's arguments ("-displayfd" and the descriptor first),
  // adds a line to `starts` each time it starts, and can hang: reading a FIFO it also holds
  // open for writing waits for ever, in the stand-in's own process.
  void writeStandIn(const std::string& body) {
    std::ofstream(standIn()) << "#!/bin/sh\necho >>'" << starts().string() << "'\nhang() { read -r line <>'"
                             << (root / "never").string() << "'; }\n"
                             << body << "\n";
    fs::permissions(standIn(), fs::perms::owner_all);
  }
  fs::path starts() const { return root / "starts"; }
  tourRun runWithStandIn(const fs::path& tourTmp, const std::string& args) {
    return runTour(tourTmp, "-program /bin/true -pictures '" + (root / "pictures").string() + "' " + args,
                   "PATH='" + bin.string() + "':\"$PATH\" timeout --foreground -s KILL " +
                       std::to_string(kTourHangLimitSeconds));
  }
  fs::path root, bin, tmp;
};

TEST_F(PracticeTourDisplayNumber, AnXvfbWithoutAUsableNumberFailsTheStepAndIsEnded) {
  const std::string step = "tour: failed at step \"starting a virtual X server\": ";
  // A wait for the display number that outlasts the guard: only an interruption ends it in time.
  const std::string beyondGuard = "-display-wait-ms " + std::to_string(2 * kTourHangLimitSeconds * 1000);
  struct {
    const char* name;
    const char* standIn;
    std::string args;
    std::string failure;
    // Times the stand-in is started: a server that ended early is tried again.
    int starts = 1;
    // The tour's TMPDIR below `tmp`; "missing" is never made.
    const char* tourTmp = "";
  } cases[] = {
      {"never answers", "hang", "-display-wait-ms 300", "Xvfb gave no display number within 0.3 s"},
      {"never answers and ignores the request to end", "trap '' TERM\nhang", "-display-wait-ms 300",
       "Xvfb gave no display number within 0.3 s"},
      {"answers nonsense", "printf 'ready\\033[2J\\n' >&\"$2\"\nhang", "",
       "Xvfb answered \"ready\\x1B[2J\\x0A\", not a display number"},
      {"answers a number with more after it", "printf '7 x\\n' >&\"$2\"\nhang", "",
       "Xvfb answered \"7 x\\x0A\", not a display number"},
      {"answers a number without the line end and closes the pipe", "printf 7 >&\"$2\"\neval \"exec $2>&-\"\nhang", "",
       "Xvfb answered \"7\", not a display number"},
      {"ends at once", "exit 3", "", "Xvfb ended without giving a display number (exit status 3)", 3},
      {"never answers, and Ctrl+C interrupts the tour", "kill -INT $PPID\nhang", beyondGuard, "interrupted"},
      {"never answers, and the tour is asked to end", "kill -TERM $PPID\nhang", beyondGuard, "interrupted"},
      {"never answers, and the tour's TMPDIR does not exist", "hang", "",
       "cannot use the temporary folder: No such file or directory", 0, "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeStandIn(c.standIn);
    // What an earlier case left must not count against this one.
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    fs::remove(starts());
    tourRun run = runWithStandIn(tmp / c.tourTmp, c.args);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(step + c.failure + "\n"), std::string::npos) << run.output;
    EXPECT_EQ(processesRunning(standIn().string()), std::vector<pid_t>{}) << "stand-ins left running";
    std::ifstream startLines(starts());
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(startLines), {}, '\n'), c.starts) << "stand-in starts";
    EXPECT_TRUE(fs::is_empty(tmp)) << "something was left in the tour's temporary folder";
    // A stand-in the tour left behind must not outlive the case.
    for (pid_t left : processesRunning(standIn().string())) ::kill(left, SIGKILL);
  }
}

}  // namespace
}  // namespace ui
