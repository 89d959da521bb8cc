/*
 * Starts a private Xvfb server, launches the program under test as a child process, and drives and
 * inspects its window from outside. ownXvfb makes a per-process framebuffer folder and spawns Xvfb
 * with -displayfd. It reads the chosen display number from a pipe while also watching a wake pipe
 * tied to the interruption context, then sets DISPLAY and records the folder in g_framebufferDir;
 * its destructor ends the server, clears that global and removes the folder. Window helpers shell
 * out to xdotool through run. grab crops the window's pixels from the XWD file Xvfb keeps in that
 * folder, and savePicture and countColor build on it.
 */
#include "ui/tour/window_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>

#include <fmt/format.h>
#include <stb_image_write.h>

#include "base/file.h"
#include "base/number.h"
#include "base/path.h"
#include "base/scope_guard.h"
#include "base/try.h"
#include "base/unicode.h"

extern char** environ;

namespace ui::tour {
namespace {

// Runs the command through the shell and collects its standard output in 512-byte chunks, then
// strips trailing newlines and spaces. For example, xdotool printing "4194313\n" yields "4194313".
// The result is empty when popen fails or the command prints nothing.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The XWD header fields are big-endian. For example, the bytes 00 00 01 00 give 256.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The rgb buffer is row-major with 3 bytes per pixel, so it holds width*height*3 bytes. A width of
// 0 marks a picture that could not be taken.
struct picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

// The window's rectangle of Xvfb's framebuffer file (XWD, 32 bits per pixel).
picture grab(const std::string& window) {
  picture pic;
  // If the file cannot be opened, fb stays empty and the size check below returns the empty
  // picture.
  std::ifstream in(framebufferDir() + "/Xvfb_screen0", std::ios::binary);
  std::vector<unsigned char> fb((std::istreambuf_iterator<char>(in)), {});
  // The header fields read below reach byte 80, so a shorter file cannot be parsed.
  if (fb.size() < 100) return pic;
  std::uint32_t headerSize = be32(&fb[0]), width = be32(&fb[16]), height = be32(&fb[20]);
  std::uint32_t byteOrder = be32(&fb[28]), bpp = be32(&fb[44]), stride = be32(&fb[48]), ncolors = be32(&fb[76]);
  if (bpp != 32) return pic;
  // Pixel data follows the header and the colormap, which has 12 bytes per entry. For example, a
  // 100-byte header with 256 colours puts the first pixel at 100 + 3072 = 3172.
  std::size_t base = headerSize + ncolors * 12;
  const windowPlacement at = windowGeometry(window);
  const int w = at.width, h = at.height;
  // A failed xdotool query leaves the size at 0, which gives an empty picture here.
  if (w <= 0 || h <= 0) return pic;
  pic.width = w;
  pic.height = h;
  // resize zero-fills the buffer, so pixels skipped below stay black.
  pic.rgb.resize(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::size_t sx = static_cast<std::size_t>(at.x + x), sy = static_cast<std::size_t>(at.y + y);
      // A negative window origin wraps to a huge size_t and is skipped here along with pixels past
      // the right or bottom edge.
      if (sx >= width || sy >= height) continue;
      const unsigned char* p = &fb[base + sy * stride + sx * 4];
      // With byte order 0 the bytes lie as B, G, R, X; otherwise they lie as X, R, G, B. Both
      // branches give 0xRRGGBB. For example, the bytes 10 20 30 00 in order 0 give 0x302010, so
      // red is 0x30.
      std::uint32_t v = byteOrder == 0 ? (p[0] | (p[1] << 8) | (p[2] << 16)) : ((p[1] << 16) | (p[2] << 8) | p[3]);
      unsigned char* d = &pic.rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      d[0] = (v >> 16) & 0xFF;
      d[1] = (v >> 8) & 0xFF;
      d[2] = v & 0xFF;
    }
  }
  return pic;
}

// A single slot shared by ownXvfb and grab through framebufferDir. It is set only after a
// successful start and cleared by the destructor, so a second ownXvfb would overwrite it, and
// either destructor clears it.
std::string g_framebufferDir;

// Xvfb writes its display number and a line end; more than this is not one.
constexpr std::size_t kDisplayAnswerLimit = 16;
// The polls of eventually (about 3 s) a server has to end by itself before it is killed.
constexpr int kServerEndPolls = 30;

// The constructor compares failures with this through base::Is and retries only on a match.
const base::Error ErrXvfbEndedUnanswered = base::Error::New("Xvfb ended without giving a display number");

// A descriptor that turns readable once the context ends, to poll beside another.
class doneWake {
 public:
  explicit doneWake(const base::Context& ctx) {
    // Both ends are non-blocking and close-on-exec. If pipe2 fails, both descriptors stay -1 and
    // no callback is registered; awaitDisplayNumber checks for that.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // Writing one byte makes the read end readable, so poll wakes when the context ends.
    done_ = ctx.OnDone([fd = fds_[1]] { (void)!::write(fd, "", 1); });
  }
  ~doneWake() {
    // The registration is reset before the descriptors are closed, so the callback cannot write to
    // a descriptor closed below.
    done_.Reset();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  doneWake(const doneWake&) = delete;
  doneWake& operator=(const doneWake&) = delete;
  // -1 when there is none.
  int fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  base::Context::Registration done_;
};

// The display number of Xvfb's answer: decimal digits and the line end, nothing else.
std::optional<int> displayNumber(std::string_view answer) {
  // "12\n" gives 12. An answer cut off without its line end gives nullopt, and a leading minus
  // sign is refused here whatever ParseWhole itself accepts.
  if (!answer.ends_with('\n') || answer.starts_with('-')) return std::nullopt;
  return base::ParseWhole<int>(answer.substr(0, answer.size() - 1));
}

}  // namespace

ownXvfb::ownXvfb(const std::vector<std::string>& extraArgs, xvfbOptions options) {
  base::Result<std::filesystem::path> tmp = base::TempFolder();
  if (!tmp) {
    failure_ = tmp.error();
    return;
  }
  // For example, pid 4321 gives <temp>/tarlume-fb-4321.
  auto dir = *tmp / ("tarlume-fb-" + std::to_string(::getpid()));
  dir_ = dir.string();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    failure_ = base::Errorf("cannot make {}: {}", dir_, ec.message());
    return;
  }
  // With -displayfd the server takes the first display number whose abstract socket it
  // can bind, and only then replaces that number's socket file: servers starting together
  // each end up on a number of their own, and it writes no lock file. A server that
  // ended early is tried again; one that hung or answered nonsense would do so again. An
  // interrupted caller wants no server, so none is started again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // An empty failure_ means success; ok() still depends on display_, which start sets only once
    // a number arrived.
    failure_ = start(extraArgs, options);
    if (failure_.ok()) return;
    // Kills any server that started but failed to answer before the next attempt or the return. It
    // also resets pid_.
    stop();
    // At most three attempts are made, and only the ended-without-answer error leads to another
    // one.
    if (!base::Is(failure_, ErrXvfbEndedUnanswered) || options.interrupted.Done()) return;
  }
}

base::Error ownXvfb::start(const std::vector<std::string>& extraArgs, const xvfbOptions& options) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return base::Errorf("cannot make a pipe for Xvfb: {}", std::strerror(errno));
  // The server writes the display number it took to this descriptor once it is ready.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child closes its copy of the read end and keeps the write end, since plain pipe() leaves
  // it inheritable; it learns the descriptor's number from -displayfd.
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  // Xvfb's own output goes to /dev/null on both streams.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string fd = std::to_string(pipeFds[1]);
  // -noreset: by default the server resets whenever its last client leaves (each xdotool
  // call before the program connects) and drops a connection that comes meanwhile.
  std::vector<std::string> args = {"Xvfb",   "-displayfd", fd,          "-screen", "0",       "1280x800x24",
                                   "-fbdir", dir_,         "-nolisten", "tcp",     "-noreset"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks Xvfb up on PATH and returns an errno value rather than -1.
  int rc = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // The parent closed its write copy just above, so once the server exits, read returns 0 instead
  // of blocking. The guard closes the read end on every return path.
  base::ScopeGuard closeRead([&] { ::close(pipeFds[0]); });
  if (rc != 0) return base::Errorf("cannot start Xvfb: {}", std::strerror(rc));
  // pid_ is set before the wait so that stop and endedWithoutAnswer can reach the process if no
  // answer comes.
  pid_ = pid;
  display_ = TRY(awaitDisplayNumber(pipeFds[0], options));
  ::setenv("DISPLAY", fmt::format(":{}", display_).c_str(), 1);
  // Published only after a display number arrived, so grab never reads a half-started server's
  // folder.
  g_framebufferDir = dir_;
  return {};
}

base::Result<int> ownXvfb::awaitDisplayNumber(int fd, const xvfbOptions& options) {
  const auto deadline = std::chrono::steady_clock::now() + options.displayWait;
  doneWake interrupted(options.interrupted);
  if (interrupted.fd() < 0) {
    return base::Fail(base::Errorf("cannot make a pipe to notice an interruption: {}", std::strerror(errno)));
  }
  std::string answer;
  // Reads one byte at a time until a line end arrives or 16 bytes are in. Sixteen bytes without a
  // line end are then refused by displayNumber.
  while (!answer.ends_with('\n') && answer.size() < kDisplayAnswerLimit) {
    // Rounding up keeps a remainder such as 0.3 ms as a 1 ms poll instead of 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable[] = {{fd, POLLIN, 0}, {interrupted.fd(), POLLIN, 0}};
    // Once the deadline has passed, the loop skips poll and treats the iteration as a timeout.
    int ready = left.count() > 0 ? ::poll(readable, std::size(readable), static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return base::Fail(base::Errorf("cannot wait for Xvfb's display number: {}", std::strerror(errno)));
    // Checked after every wake-up, so an interruption wins over data or a timeout arriving at the
    // same moment.
    if (options.interrupted.Done()) {
      return base::Fail(base::Errorf("stopped waiting for Xvfb's display number: {}", options.interrupted.Err()));
    }
    if (ready == 0) {
      // A partial answer at timeout leaves the loop and is refused below because it has no line
      // end.
      if (!answer.empty()) break;
      return base::Fail(base::Errorf("Xvfb gave no display number within {:g} s",
                                     std::chrono::duration<double>(options.displayWait).count()));
    }
    char c = 0;
    ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::Fail(base::Errorf("cannot read Xvfb's display number: {}", std::strerror(errno)));
    // At end of file, a partial answer is refused below, and an empty one means the server ended
    // or never wrote.
    if (got == 0) {
      if (!answer.empty()) break;
      return base::Fail(endedWithoutAnswer());
    }
    answer += c;
  }
  std::optional<int> number = displayNumber(answer);
  if (!number) {
    return base::Fail(base::Errorf("Xvfb answered \"{}\", not a display number", base::PrintableUTF8(answer)));
  }
  return *number;
}

// The display pipe closed without an answer: the server ended, or is not one that writes
// to it.
base::Error ownXvfb::endedWithoutAnswer() {
  int raw = 0;
  pid_t ended = 0;
  // Waits up to kServerEndPolls polls to reap the child. A waitpid error returns -1, which also
  // stops the polling.
  eventually([&] { return (ended = ::waitpid(pid_, &raw, WNOHANG)) != 0; }, kServerEndPolls);
  // If the child is still running or waitpid failed, the error does not carry the sentinel, so the
  // constructor does not retry.
  if (ended != pid_) return base::Error::New("Xvfb closed its display pipe without giving a display number");
  // The child has been reaped, so stop must not signal this pid again.
  pid_ = -1;
  if (WIFSIGNALED(raw)) return base::Errorf("{} (ended by signal {})", ErrXvfbEndedUnanswered, WTERMSIG(raw));
  return base::Errorf("{} (exit status {})", ErrXvfbEndedUnanswered, WEXITSTATUS(raw));
}

void ownXvfb::stop() {
  // SIGTERM comes first. Any nonzero waitpid result ends the polling, and SIGKILL with a blocking
  // wait follows only if nothing came back within the polls.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // A hung server may not take the request; it is not left running for that.
    if (!eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) != 0; }, kServerEndPolls)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_ = -1;
}

ownXvfb::~ownXvfb() {
  // The server is stopped before its framebuffer folder is removed.
  stop();
  g_framebufferDir.clear();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string framebufferDir() { return g_framebufferDir; }

program::program(const std::string& exe, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // An inherited entry is dropped when its name is a key of env, and env's pairs are appended
    // below. For example, env {"DISPLAY": ":5"} replaces the inherited DISPLAY. An entry without
    // '=' is compared whole.
    if (!env.contains(entry.substr(0, entry.find('=')))) envStrings.push_back(entry);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvStrings = {exe};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does no PATH search, so exe must be a path; it is also argv[0]. On failure,
  // started_ stays false and pid_ stays -1.
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0) {
    pid_ = pid;
    started_ = true;
  }
}

program::~program() {
  // Running reaps a child that already ended, so only a live one is killed, and Wait then reaps
  // it.
  if (pid_ > 0 && Running()) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
}

int program::Wait() {
  if (pid_ <= 0) return status_;
  int raw = 0;
  // An exit by signal or a failed wait gives -1. Clearing pid_ makes later calls return the cached
  // status.
  if (::waitpid(pid_, &raw, 0) == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  pid_ = -1;
  return status_;
}

void program::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

bool program::Running() {
  if (pid_ <= 0) return false;
  int raw = 0;
  // This poll does not block. A waitpid error (-1) also clears pid_ and returns false, leaving
  // status_ as it was.
  pid_t r = ::waitpid(pid_, &raw, WNOHANG);
  if (r == 0) return true;
  if (r == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  pid_ = -1;
  return false;
}

bool eventually(const std::function<bool()>& pred, int polls) {
  // The predicate is checked before each sleep. polls = 30 means up to 30 checks over about 3 s,
  // and polls = 0 returns false without a check.
  for (int i = 0; i < polls; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::string findWindowOf(program& owner, const std::string& title) {
  std::string window;
  eventually([&] {
    window = run("xdotool search --onlyvisible --name '" + title + "' 2>/dev/null | head -n 1");
    // Stops at the first visible match or once the owner has ended. The default 1200 polls wait
    // about two minutes.
    return !window.empty() || !owner.Running();
  });
  return window;
}

windowPlacement windowGeometry(const std::string& window) {
  windowPlacement at;
  std::istringstream lines(run("xdotool getwindowgeometry --shell " + window));
  for (std::string line; std::getline(lines, line);) {
    // Each line is tried against all four patterns, and sscanf writes only when the literal prefix
    // matches. For example, "WIDTH=640" sets width alone. Fields that are absent stay 0.
    std::sscanf(line.c_str(), "X=%d", &at.x);
    std::sscanf(line.c_str(), "Y=%d", &at.y);
    std::sscanf(line.c_str(), "WIDTH=%d", &at.width);
    std::sscanf(line.c_str(), "HEIGHT=%d", &at.height);
  }
  return at;
}

void click(const std::string& window, gui::Position at) {
  auto origin = windowGeometry(window);
  // The window's screen origin plus the canvas position gives screen coordinates. For example,
  // origin (100, 50) and at (10, 20) give "mousemove 110 70".
  run(fmt::format("xdotool mousemove {} {} click 1", origin.x + static_cast<int>(at.x),
                  origin.y + static_cast<int>(at.y)));
}

bool savePicture(const std::string& window, const std::string& path) {
  picture pic = grab(window);
  // A width of 0 is grab's sign that no picture could be taken.
  if (pic.width == 0) return false;
  // A folder that cannot be made fails the write.
  std::error_code ec;
  std::filesystem::create_directories(base::PathFromUTF8(path).parent_path(), ec);
  // The stride is width*3 because the buffer has three channels with no padding.
  return stbi_write_png(path.c_str(), pic.width, pic.height, 3, pic.rgb.data(), pic.width * 3) != 0;
}

std::size_t countColor(const std::string& window, std::uint32_t rgb, int fromX) {
  picture pic = grab(window);
  std::size_t n = 0;
  for (int y = 0; y < pic.height; ++y) {
    for (int x = fromX; x < pic.width; ++x) {
      const unsigned char* p = &pic.rgb[(static_cast<std::size_t>(y) * pic.width + x) * 3];
      // Each channel may differ by up to 2. For example, 0x336699 matches the pixel (0x34, 0x66,
      // 0x98). An empty picture counts 0.
      if (std::abs(p[0] - static_cast<int>(rgb >> 16)) <= 2 &&
          std::abs(p[1] - static_cast<int>((rgb >> 8) & 0xFF)) <= 2 &&
          std::abs(p[2] - static_cast<int>(rgb & 0xFF)) <= 2) {
        ++n;
      }
    }
  }
  return n;
}

}  // namespace ui::tour
