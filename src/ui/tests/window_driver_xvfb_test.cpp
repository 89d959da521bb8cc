// X servers of the window driver started at the same moment, each by a process of its own
// (an ownXvfb points its process's DISPLAY at its server): every one answers on a display
// number of its own, and still does, client after client, once the others have started.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ui/tour/window_driver.h"

namespace ui::tour {
namespace {

constexpr int kServers = 6;
constexpr int kRounds = 10;
constexpr int kClients = 5;

// The process listening on the other end of a connected socket.
pid_t peerOf(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return -1;
  return cred.pid;
}

pid_t parentOf(pid_t pid) {
  // /proc/PID/stat: "PID (name) state PPID ..."; the name may hold spaces.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::size_t at = stat.rfind(')');
  if (at == std::string::npos) return -1;
  char state = 0;
  int parent = -1;
  if (std::sscanf(stat.c_str() + at + 1, " %c %d", &state, &parent) != 2) return -1;
  return parent;
}

// Empty when the display answers, through Xlib and through its socket file, from an X
// server this process started; why not otherwise.
std::string answersAsOurs(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return "no X server answers on " + display;
  pid_t server = peerOf(ConnectionNumber(x));
  XCloseDisplay(x);
  if (parentOf(server) != ::getpid()) return display + " is served by another process's server";

  // The socket file is what a server starting beside this one could replace.
  std::string path = "/tmp/.X11-unix/X" + display.substr(1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  pid_t fileServer = connected ? peerOf(fd) : -1;
  ::close(fd);
  if (!connected) return "nothing answers on " + path;
  if (fileServer != server) return path + " is served by another process's server";
  return {};
}

std::string readLine(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

void writeLine(int fd, const std::string& line) {
  std::string text = line + "\n";
  (void)!::write(fd, text.data(), text.size());
}

// One server's process: it starts when `go` closes, reports its display (or why it has
// none), keeps its server until `hold` closes and reports whether it still answers.
[[noreturn]] void serverProcess(int go, int hold, int report) {
  // Should the test end early, the server is still stopped.
  std::signal(SIGPIPE, SIG_IGN);
  readLine(go);
  {
    ownXvfb server;
    std::string display = server.ok() ? std::getenv("DISPLAY") : "";
    std::string why = server.ok() ? answersAsOurs(display) : "Xvfb gave no display number";
    writeLine(report, why.empty() ? display : "failed: " + why);
    readLine(hold);
    // One client after another, as the driver's xdotool calls come before the program
    // holds a connection.
    for (int i = 0; i < kClients && why.empty(); ++i) why = answersAsOurs(display);
    writeLine(report, why);
  }
  ::_exit(0);
}

// A pipe whose ends close with it, and whose writing end can be closed first: the
// reader then sees the end.
struct pipeEnds {
  int read = -1, write = -1;
  pipeEnds() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~pipeEnds() {
    CloseWrite();
    if (read >= 0) ::close(read);
  }
  pipeEnds(const pipeEnds&) = delete;
  pipeEnds& operator=(const pipeEnds&) = delete;
  void CloseWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
};

TEST(WindowDriver, ServersStartedTogetherEachAnswerOnADisplayOfTheirOwn) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    pipeEnds go, hold;
    // Each report pipe is made just before its process, so that no other process holds
    // its writing end and a process that dies shows as the end of its report.
    std::deque<pipeEnds> reports;
    std::vector<pid_t> children;
    for (int i = 0; i < kServers; ++i) {
      pipeEnds& report = reports.emplace_back();
      pid_t child = ::fork();
      if (child == 0) {
        go.CloseWrite();
        hold.CloseWrite();
        serverProcess(go.read, hold.read, report.write);
      }
      ASSERT_GT(child, 0);
      children.push_back(child);
      report.CloseWrite();
    }
    go.CloseWrite();

    std::set<std::string> displays;
    for (auto& report : reports) {
      std::string display = readLine(report.read);
      EXPECT_TRUE(display.starts_with(":")) << display;
      displays.insert(display);
    }
    EXPECT_EQ(displays.size(), reports.size());

    hold.CloseWrite();
    for (auto& report : reports) EXPECT_EQ(readLine(report.read), "") << "after all had started";
    for (pid_t child : children) {
      int status = -1;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
}

}  // namespace
}  // namespace ui::tour
