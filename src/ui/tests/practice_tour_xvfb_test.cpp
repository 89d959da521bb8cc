// The practice tour as scripts/run.sh runs it on a machine without a display: the real
// program in the tour's own X server, each stage printed as it happens, the pictures
// kept, and nothing left in the temporary folder; and a program that ends at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/tests/tour_run.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

class PracticeTour : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("tarlume-tour-test-" + std::to_string(::getpid()));
    tmp = root / "tmp";
    pictures = root / "pictures";
    fs::create_directories(tmp);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root, tmp, pictures;
};

TEST_F(PracticeTour, ShowsThePracticeRunToReadyStageByStage) {
  tourRun run = runTour(tmp, "-pictures '" + pictures.string() + "'");
  EXPECT_EQ(run.status, 0) << run.output;
  // One line per stage, in the order the window shows them.
  std::size_t from = 0;
  for (const char* line :
       {"  stage: Downloading Korvale\n", "  stage: Checking Korvale\n", "  stage: Preparing your USB\n",
        "  stage: Writing to USB\n", "  stage: Verifying installation USB\n", "  stage: Ready\n",
        "result: Practice completed successfully: Practice image verified. No physical USB was changed.\n",
        "the simulated drive holds the practice image, read back byte for byte\n"}) {
    SCOPED_TRACE(line);
    std::size_t at = run.output.find(line, from);
    ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(line, at + 1), std::string::npos) << "printed twice:\n" << run.output;
    from = at;
  }
  EXPECT_NE(run.output.find("pictures: " + pictures.string() + "\n"), std::string::npos) << run.output;
  for (const char* name : {"1-window.png", "2-drive.png", "3-erase.png", "4-run.png", "5-result.png"}) {
    SCOPED_TRACE(name);
    EXPECT_GT(fs::file_size(pictures / name), 0u);
  }
  EXPECT_TRUE(fs::is_empty(tmp));
}

// A program that ends at once shows no window: the tour names the step and the reason,
// and still leaves nothing behind.
TEST_F(PracticeTour, AProgramThatEndsAtOnceFailsTheStepThatStartsIt) {
  tourRun run = runTour(tmp, "-program /bin/true -pictures '" + pictures.string() + "'");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("tour: failed at step \"starting the program in practice mode\": no window titled "
                            "\"Tarlume USB Creator\" appeared: the program ended with status 0\n"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(fs::is_empty(tmp));
}

// Without TMPDIR the tour's temporary folder is /tmp, the folder X keeps its sockets in.
// The tour runs with a /tmp of its own (a mount in a user namespace), which is listed
// afterwards: only X's socket folder may stay, and empty. A checkout inside /tmp would be
// covered too, so its top folder is mounted back in place from the working folder, which
// still reaches the covered one.
TEST_F(PracticeTour, LeavesNothingInTheSystemTemporaryFolder) {
  const std::string privateTmp = "unshare --user --map-root-user --mount sh -c ";
  if (std::system((privateTmp + "'mount -t tmpfs tarlume /tmp' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "this machine gives no process a /tmp of its own (user namespaces)";
  }
  // The pictures go to that /tmp too, and are taken away before it is listed.
  const std::string script = R"(
    top=""
    case "$0" in /tmp/?*) rest="${0#/tmp/}" && top="/tmp/${rest%%/*}" && cd "$top" || exit 1 ;; esac
    mount -t tmpfs tarlume /tmp && mkdir /tmp/pictures || exit 1
    if [ -n "$top" ]; then mkdir "$top" && mount --no-canonicalize --bind . "$top" || exit 1; fi
    env -u TMPDIR "$0" -pictures /tmp/pictures >/tmp/pictures/output 2>&1
    echo "status $?"
    cat /tmp/pictures/output
    rm -r /tmp/pictures
    cd /tmp && find . -mindepth 1 -path ".${top#/tmp}" -prune -o ! -path ./.X11-unix -printf "left: %p\n")";
  tourRun run = runCommand(privateTmp + "'" + script + "' '" TARLUME_TOUR "'");
  EXPECT_TRUE(run.output.starts_with("status 0\n")) << run.output;
  EXPECT_EQ(run.output.find("left: "), std::string::npos) << run.output;
}

}  // namespace
}  // namespace ui
