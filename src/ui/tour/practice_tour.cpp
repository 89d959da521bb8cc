// ui-practice-tour: the practice run shown on a machine without a display. It starts the
// program in practice mode inside its own virtual X server, chooses the practice drive,
// presses Create and confirms the erase with real input on the real window, prints each
// stage as the window shows it, and keeps pictures of the window along the way.
// Status 0 when the run ends in "Ready" with the practice image on the simulated drive
// and the window closed normally; 1, with the step that failed and why, otherwise.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/context.h"
#include "base/file.h"
#include "base/flags.h"
#include "base/interrupt.h"
#include "base/number.h"
#include "base/path.h"
#include "base/process_text.h"
#include "base/text_output.h"
#include "base/unicode.h"
#include "imaging/engine.h"
#include "ui/brand_data.h"
#include "ui/controller.h"
#include "ui/tour/practice_flow.h"
#include "ui/tour/window_driver.h"

namespace ui::tour {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The support log's lines the tour follows: one per stage the window shows, and the
// failure of a run.
constexpr std::string_view kStageLine = "stage: ";
constexpr std::string_view kFailureLine = "operation: ";
constexpr std::string_view kResultLine = "result: ";
// The column from which the completion card's accent is counted, right of the rail.
constexpr int kContentLeft = static_cast<int>(creatorLayout::kRailWidth);
// The completion card adds at least this many accent pixels to the window.
constexpr std::size_t kCompletionAccent = 100;

struct tourOptions {
  std::string program;
  std::string pictures;
  std::chrono::milliseconds displayWait = kDisplayNumberWait;
};

// A flag's whole number of milliseconds, above 0 and in reach of poll's int.
std::optional<std::chrono::milliseconds> positiveMilliseconds(std::string_view text) {
  std::optional<int> ms = base::ParseWhole<int>(text);
  if (!ms || *ms <= 0) return std::nullopt;
  return std::chrono::milliseconds(*ms);
}

// Reads the lines appended to the program's support log since the last call.
class logFollower {
 public:
  explicit logFollower(fs::path path) : path_(std::move(path)) {}
  // The new complete lines, without their time stamps.
  std::vector<std::string> NewLines() {
    std::string text = fileText(path_);
    std::vector<std::string> lines;
    std::size_t end;
    while (offset_ < text.size() && (end = text.find('\n', offset_)) != std::string::npos) {
      std::string line = text.substr(offset_, end - offset_);
      offset_ = end + 1;
      // "YYYY/MM/DD HH:MM:SS message"
      if (line.size() > 20 && line[19] == ' ') line.erase(0, 20);
      lines.push_back(std::move(line));
    }
    return lines;
  }

 private:
  fs::path path_;
  std::size_t offset_ = 0;
};

class practiceTour {
 public:
  practiceTour(tourOptions options, base::Context interrupted)
      : options_(std::move(options)), interrupted_(std::move(interrupted)) {}
  ~practiceTour() {
    creator_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  int Run() {
    say("Practice tour: the practice run in a virtual X server, clicked as a person would");
    clearPictures();
    step("laying out the window to learn where to click");
    auto at = practiceFlowPositions();
    if (interrupted_.Done()) return fail("interrupted");
    if (!at) return fail(at.error().message());

    step("starting a virtual X server");
    ownXvfb display({}, {.displayWait = options_.displayWait, .interrupted = interrupted_});
    if (!display.ok()) return fail(display.Failure().message());

    step("making the program's temporary folder");
    if (std::optional<std::string> why = makeRoot()) return fail(*why);

    step("starting the program in practice mode");
    creator_.emplace(options_.program, std::vector<std::string>{"-dry-run"},
                     std::map<std::string, std::string>{{"TMPDIR", tmp_.string()},
                                                        {"XDG_CACHE_HOME", cache_.string()}});
    if (!creator_->Started()) return fail("cannot start " + options_.program);
    window_ = findWindowOf(*creator_, kWindowTitle);
    if (window_.empty()) return fail(endedOrSilent("no window titled \"" + std::string(kWindowTitle) + "\" appeared"));
    if (!poll([&] { return matching(tmp_, kSimulatedDrivePrefix).size() == 1; })) {
      return fail(endedOrSilent("the practice drive's file did not appear in " + tmp_.string()));
    }
    fs::path drive = matching(tmp_, kSimulatedDrivePrefix)[0];
    // Lets the scan indicator's minimum time pass, so the first click is taken.
    std::this_thread::sleep_for(1500ms);
    if (!picture("1-window.png")) return fail("cannot read the window's picture from the X server");
    std::size_t accentBefore = countColor(window_, kBrandAccent, kContentLeft);

    step("choosing the practice drive, pressing \"Create installation USB\" and confirming the erase");
    bool began = chooseAndErase(window_, *at, prefix(), [&] {
      std::error_code ec;
      auto written = fs::file_size(drive, ec);
      return interrupted_.Done() || !matching(tmp_, kPracticeImagePrefix).empty() || (!ec && written > 0);
    });
    if (interrupted_.Done()) return fail("interrupted");
    if (!began) return fail(endedOrSilent("the clicks started no run"));
    say("  pictures of the chosen drive and of the erase confirmation taken");

    step("following the run");
    if (std::optional<std::string> why = follow(accentBefore)) return fail(*why);
    picture("5-result.png");
    say("result: " + result_);

    step("reading the simulated drive back");
    if (!holdsPracticeImage(drive)) return fail("the simulated drive does not hold the practice image");
    say("  the simulated drive holds the practice image, read back byte for byte");
    say("pictures: " + options_.pictures);

    step("closing the window");
    requestClose(window_);
    if (!poll([&] { return !creator_->Running(); })) return fail("the program did not end after the close request");
    if (int status = creator_->Wait(); status != 0) {
      return fail(fmt::format("the program ended with status {}", status));
    }
    window_.clear();
    if (auto left = matching(tmp_, ""); !left.empty()) {
      return fail("the program left " + left[0].filename().string() + " in its temporary folder");
    }
    say("  the window closed and the program ended with status 0; nothing was left in the temporary folder");
    return 0;
  }

 private:
  static void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }
  void step(std::string name) {
    step_ = std::move(name);
    say("step: " + step_);
  }
  std::string prefix() const { return (fs::path(options_.pictures) / "").string(); }
  bool picture(const std::string& name) { return savePicture(window_, prefix() + name); }
  // Polls like eventually, and gives up at once when the tour is interrupted.
  bool poll(const std::function<bool()>& pred) {
    return eventually([&] { return interrupted_.Done() || pred(); }) && !interrupted_.Done();
  }
  std::string endedOrSilent(const std::string& why) {
    if (interrupted_.Done()) return "interrupted";
    if (creator_ && !creator_->Running()) {
      return fmt::format("{}: the program ended with status {}{}", why, creator_->Wait(), lastLogLine());
    }
    return why;
  }
  std::string lastLogLine() {
    logFollower log(cache_ / "tarlume-usb-creator" / "support.log");
    auto lines = log.NewLines();
    return lines.empty() ? std::string() : "; its log ends with \"" + lines.back() + "\"";
  }

  // Old pictures must not pass for this run's.
  void clearPictures() {
    for (const char* name : {"1-window.png", kDrivePicture, kErasePicture, "4-run.png", "5-result.png", "failed.png"}) {
      std::error_code ec;
      fs::remove(fs::path(options_.pictures) / name, ec);
    }
  }

  std::optional<std::string> makeRoot() {
    base::Result<fs::path> tmp = base::TempFolder();
    if (!tmp) return tmp.error().message();
    std::string pattern = base::PathToUTF8(*tmp / "tarlume-tour-XXXXXX");
    if (!::mkdtemp(pattern.data())) return "cannot make a folder in " + base::PathToUTF8(*tmp);
    root_ = base::PathFromUTF8(pattern);
    tmp_ = root_ / "tmp";
    cache_ = root_ / "cache";
    std::error_code ec;
    fs::create_directories(tmp_, ec);
    if (!ec) fs::create_directories(cache_, ec);
    if (ec) return "cannot make " + tmp_.string() + ": " + ec.message();
    return std::nullopt;
  }

  // Prints each stage as the window shows it, until the completion card is on screen.
  std::optional<std::string> follow(std::size_t accentBefore) {
    logFollower log(cache_ / "tarlume-usb-creator" / "support.log");
    std::string stage;
    bool runPictured = false;
    std::optional<std::string> failure;
    bool done = poll([&] {
      for (const auto& line : log.NewLines()) {
        if (line.starts_with(kFailureLine)) failure = line.substr(kFailureLine.size());
        if (line.starts_with(kResultLine)) result_ = line.substr(kResultLine.size());
        if (!line.starts_with(kStageLine)) continue;
        stage = line.substr(kStageLine.size());
        say("  stage: " + stage);
        // The run's picture shows the write when the run gets there in time.
        if (stage != imaging::StageReady && (!runPictured || stage == imaging::StageWriting)) {
          runPictured = picture("4-run.png") || runPictured;
        }
      }
      if (failure || !creator_->Running()) return true;
      return stage == imaging::StageReady && !result_.empty() && matching(tmp_, kPracticeImagePrefix).empty() &&
             countColor(window_, kBrandAccent, kContentLeft) > accentBefore + kCompletionAccent;
    });
    if (interrupted_.Done()) return "interrupted";
    if (failure) return "the run failed: " + *failure;
    if (!creator_->Running()) return endedOrSilent("the window went away during the run");
    if (!done) return "no result shown; the last stage was \"" + stage + "\"";
    return std::nullopt;
  }

  // Says where and why, keeps a picture of the window as it was and closes it. Once the tour
  // is interrupted, that is why: Ctrl+C reaches its X server and the program as well.
  int fail(const std::string& why) {
    std::string reason = interrupted_.Done() ? "interrupted" : why;
    std::fputs(fmt::format("tour: failed at step \"{}\": {}\n", step_, reason).c_str(), stderr);
    if (!window_.empty() && creator_ && creator_->Running()) {
      if (picture("failed.png"))
        std::fputs(fmt::format("tour: picture of the window: {}\n", prefix() + "failed.png").c_str(), stderr);
      // An interruption is passed on, as Ctrl+C at a terminal reaches the program too: a
      // close request during a run only stops the run.
      if (interrupted_.Done()) {
        creator_->Signal(SIGTERM);
      } else {
        requestClose(window_);
      }
      (void)eventually([&] { return !creator_->Running(); }, 100);
    }
    return 1;
  }

  tourOptions options_;
  base::Context interrupted_;
  std::string step_;
  fs::path root_, tmp_, cache_;
  std::optional<program> creator_;
  std::string window_;
  // What the window told the user at the end, as its support log keeps it.
  std::string result_;
};

}  // namespace
}  // namespace ui::tour

int main(int argc, char** argv) {
  base::FlagSet flags("ui-practice-tour");
  std::string* program = flags.String("program", TARLUME_PROGRAM, "the program to drive");
  std::string* pictures = flags.String("pictures", TARLUME_TOUR_PICTURES, "the folder for the pictures of the window");
  std::string* displayWait = flags.String("display-wait-ms", std::to_string(ui::tour::kDisplayNumberWait.count()),
                                          "how long Xvfb has to give its display number, in milliseconds");
  std::vector<std::string> args = base::CommandLineArgs(argc, argv);
  if (auto outcome = flags.Parse(args); outcome != base::FlagSet::Outcome::kOk) {
    return base::FlagSet::ExitStatus(outcome);
  }
  std::optional<std::chrono::milliseconds> wait = ui::tour::positiveMilliseconds(*displayWait);
  if (!wait) {
    base::WriteText(stderr, fmt::format("invalid value \"{}\" for -display-wait-ms: not a whole number above 0\n",
                                        base::PrintableUTF8(*displayWait)));
    flags.PrintUsage(stderr);
    return base::FlagSet::ExitStatus(base::FlagSet::Outcome::kError);
  }
  auto [interrupted, interrupt] = base::WithCancel(base::Context::Background());
  base::InterruptWatch watch(interrupt);
  ui::tour::practiceTour tour({*program, *pictures, *wait}, interrupted);
  return tour.Run();
}
