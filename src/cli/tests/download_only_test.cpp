// The program itself, run as a process against a loopback HTTPS release service.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "release/codec.h"
#include "release/tests/https_server.h"

// This is the test's own environment, copied into each child with the overrides applied.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_https::Conn;
using testing_https::Request;
using testing_https::Server;

// status is the exit code, or 128 plus the signal number when the child was killed by a signal. It
// stays -1 when the child never started.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Called with the child and its standard output so far, after each read.
using Watch = std::function<void(pid_t, const std::string& out)>;

// Runs the program with extra environment variables, collecting both output streams.
Outcome RunProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   const Watch& watch = nullptr) {
  // Inherited variables are kept unless an override names them. An override with an empty value
  // removes the variable; the no-display test does this with DISPLAY.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!env.contains(entry.substr(0, entry.find('=')))) env_strings.push_back(entry);
  }
  for (const auto& [k, v] : env) {
    if (!v.empty()) env_strings.push_back(k + "=" + v);
  }
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // The macro names the program binary; it serves both as argv[0] and as the path that is spawned.
  std::vector<std::string> argv_strings = {TARLUME_CLI_TESTHOOKS};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe ends out of the child. The dup2 copies onto descriptors 1 and 2
  // do not carry the flag, so the child keeps only those.
  EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  Outcome o;
  if (rc != 0) {
    ADD_FAILURE() << "spawn failed: " << rc;
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return o;
  }
  // Both pipes are drained together, so the child never blocks writing to a full pipe that nobody
  // is reading.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&o.out, &o.err};
  int open = 2;
  while (open > 0) {
    ::poll(fds, 2, -1);
    for (int i = 0; i < 2; ++i) {
      // A hang-up with no data left reads 0 bytes, which closes that pipe and ends the loop once
      // both are closed.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
        // The watcher gets the whole standard output so far after every read from either pipe, and
        // may signal the child.
        if (watch) watch(pid, o.out);
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return o;
}

// "YYYY/MM/DD HH:MM:SS message" lines.
std::vector<std::string> DatedMessages(const std::string& text) {
  // A 'd' in the shape matches any digit, and every other character must match exactly. Lines in
  // this shape lose those 20 characters; any other line is kept with "UNDATED: " in front, so it
  // still counts and shows up in a failure.
  const std::string shape = "dddd/dd/dd dd:dd:dd ";
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    bool dated = l.size() >= shape.size();
    for (std::size_t i = 0; dated && i < shape.size(); ++i) {
      dated = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(l[i])) != 0 : l[i] == shape[i];
    }
    out.push_back(dated ? l.substr(shape.size()) : "UNDATED: " + l);
  }
  return out;
}

class DownloadOnlyTest : public ::testing::Test {
 protected:
  static constexpr const char* kDoc = "/korvale/channels/usb-stable.json";

  void SetUp() override {
    // A fresh key pair for each test; the child trusts it through TARLUME_TEST_RELEASE_PUBLIC_KEY.
    keys_ = base::Ed25519Generate().value();
    dir_ = fs::temp_directory_path() / ("tarlume-cli-" + base::HexLower(base::RandomBytes(8).value()));
    fs::create_directories(dir_);
    // 20 << 20 is 20971520 bytes, the size that AuthLine states.
    image_.resize(20 << 20);
    for (std::size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<char>(i * 2654435761u >> 24);
    manifest_.Version = "2026.06";
    manifest_.Channel = "stable";
    manifest_.URL = server_.URL("/images/korvale-2026.06.iso");
    manifest_.Size = static_cast<std::int64_t>(image_.size());
    manifest_.SHA256 = base::HexLower(base::Sha256Of(base::AsBytes(image_)));
    // The manifest expires a day from now, so verifying it against the current time passes.
    manifest_.Expires = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()) +
                        std::chrono::hours(24);
    manifest_.RawWritable = true;
    manifest_.Architectures = {"x86_64"};
    manifest_.BootModes = {"uefi"};
    Publish(manifest_);
    server_.Handle("/images/korvale-2026.06.iso", Server::Body(image_));
    // These settings point the program at the loopback server, its host, the fresh key and the
    // server's CA. NO_PROXY=* keeps any proxy set on the machine out of the way.
    env_ = {
        {"TARLUME_TEST_STABLE_URL", server_.URL(kDoc)},
        {"TARLUME_TEST_IMAGE_HOST", server_.host()},
        {"TARLUME_TEST_RELEASE_PUBLIC_KEY", base::Base64Encode(keys_.public_key)},
        {"TARLUME_TEST_CA_FILE", server_.ca_file()},
        {"NO_PROXY", "*"},
    };
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Publish(const release::Manifest& m) {
    // Signs with the test key and serves the encoded envelope at the stable address; calling
    // Handle again for the same path swaps in the new reply.
    server_.Handle(kDoc, Server::Body(release::EncodeEnvelope(release::Sign(m, keys_.private_key).value())));
  }
  Outcome Run(std::vector<std::string> args, const Watch& watch = nullptr) { return RunProgram(args, env_, watch); }
  std::vector<fs::path> Files() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path());
    return out;
  }
  std::string AuthLine() const { return "Authenticated Korvale 2026.06, stable channel, 20971520 bytes\n"; }

  base::Ed25519KeyPair keys_;
  fs::path dir_;
  std::string image_;
  release::Manifest manifest_;
  std::map<std::string, std::string> env_;
  Server server_;  // last: its threads end before the data they serve goes
};

TEST_F(DownloadOnlyTest, SavesTheVerifiedImage) {
  for (const char* flag : {"-download-only", "--download-only"}) {
    // Both dash spellings are tried. The extra argument and the -worker after it are expected to
    // change nothing.
    Outcome o = Run({flag, dir_.string(), "ignored", "-worker", "x"});
    ASSERT_EQ(o.status, 0) << flag << "\n" << o.err;
    EXPECT_EQ(o.err, "");
    auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    std::string want = AuthLine();
    // Twenty progress lines are expected, 5% through 100%, with no 0% line.
    for (int pct = 5; pct <= 100; pct += 5) want += "Downloading Korvale: " + std::to_string(pct) + "%\n";
    want += "Verified SHA-256 " + manifest_.SHA256 + "\nISO saved to " + files[0].string() + "\n";
    EXPECT_EQ(o.out, want);
    std::ifstream in(files[0], std::ios::binary);
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(in), {}, image_.begin(), image_.end()));
    // The file is removed so that the second spelling again finds exactly one file.
    fs::remove(files[0]);
  }
}

TEST_F(DownloadOnlyTest, DownloadOnlyWinsOverWorker) {
  Outcome o = Run({"-worker", "/nonexistent/request.json", "-download-only=" + dir_.string()});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with(AuthLine()));
}

TEST_F(DownloadOnlyTest, EmptyDownloadFolderMeansWorkerMode) {
  // With an empty folder, worker mode runs with a request file that does not exist. It fails with
  // status 1 and no output, before any fetch.
  Outcome o = Run({"-download-only=", "-worker", (dir_ / "request.json").string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(server_.Hits(kDoc), 0) << "worker mode fetches no channel document";
}

// Each failure: lines printed so far, one dated error line, status 1, no file left.
TEST_F(DownloadOnlyTest, Failures) {
  release::Manifest testing = manifest_;
  testing.Channel = "testing";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string folder;
    std::string out;
    std::string message;  // empty: only its prefix is checked
    std::string prefix;
  } cases[] = {
      {"testing release at the stable address", [&] { Publish(testing); }, dir_.string(), "",
       "the signed release belongs to a different channel", ""},
      {"no key", [&] { env_["TARLUME_TEST_RELEASE_PUBLIC_KEY"] = "not a key"; }, dir_.string(), "",
       "Korvale releases are not configured in this build. Contact Tarlume for an official release", ""},
      {"service error",
       [&] { server_.Handle(kDoc, [](Conn& c, const Request&) { c.Write(Server::Response(503, "")); }); },
       dir_.string(), "", "release service returned HTTP 503", ""},
      {"image missing", [&] { server_.Handle("/images/korvale-2026.06.iso", Server::Body("", true)); }, dir_.string(),
       AuthLine(), "image download has an unexpected size", ""},
      {"folder missing", nullptr, (dir_ / "missing").string(), AuthLine(), "",
       "open " + (dir_ / "missing").string() + "/korvale-"},
  };
  // Every case starts from the saved environment and a correctly published release, so no case's
  // change leaks into the next one.
  auto saved_env = env_;
  for (auto& c : cases) {
    env_ = saved_env;
    Publish(manifest_);
    server_.Handle("/images/korvale-2026.06.iso", Server::Body(image_));
    if (c.prepare) c.prepare();
    Outcome o = Run({"-download-only", c.folder});
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_EQ(o.out, c.out) << c.name;
    auto lines = DatedMessages(o.err);
    ASSERT_EQ(lines.size(), 1u) << c.name << ": " << o.err;
    if (!c.message.empty()) {
      EXPECT_EQ(lines[0], c.message) << c.name;
    } else {
      EXPECT_TRUE(lines[0].starts_with(c.prefix)) << c.name << ": " << lines[0];
    }
    // A failure after authentication, as in the last two cases, must also leave no partial file
    // behind.
    EXPECT_TRUE(Files().empty()) << c.name;
  }
}

TEST_F(DownloadOnlyTest, InterruptionIsRetriedWithLogLineAndRetryProgress) {
  std::atomic<int> calls{0};
  server_.Handle("/images/korvale-2026.06.iso", [&](Conn& c, const Request&) {
    std::string full = Server::Response(200, image_);
    if (calls++ == 0) {
      // full.size() - image_.size() is the length of the headers, so this sends the headers plus
      // the first 40% of the body and then resets the connection.
      c.Write(full.substr(0, full.size() - image_.size() + image_.size() * 2 / 5));  // 40 %
      c.Reset();
      return;
    }
    c.Write(full);
  });
  Outcome o = Run({"-download-only", dir_.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  auto lines = DatedMessages(o.err);
  ASSERT_EQ(lines.size(), 1u) << o.err;
  EXPECT_TRUE(lines[0].starts_with("image download attempt 1/3 interrupted: ")) << lines[0];
  // After the retry, progress starts again at 0% under the retry stage, then climbs from 5% under
  // the download stage.
  EXPECT_NE(o.out.find("Download interrupted. Retrying...: 0%\nDownloading Korvale: 5%\n"), std::string::npos) << o.out;
}

// Interrupted mid-download (the server has sent a part and then stalls): status 1, the
// cancellation as the one error line, and no partial image in the folder.
TEST_F(DownloadOnlyTest, InterruptionRemovesThePartialImage) {
  server_.Handle("/images/korvale-2026.06.iso", [&](Conn& c, const Request&) {
    std::string full = Server::Response(200, image_);
    // Sends the headers plus a quarter of the body, then the connection hangs, so the program is
    // mid-download when it is signalled.
    c.Write(full.substr(0, full.size() - image_.size() + image_.size() / 4));
    c.Stall();
  });
  for (int signal : {SIGTERM, SIGINT}) {
    bool sent = false;
    Outcome o = Run({"-download-only", dir_.string()}, [&](pid_t pid, const std::string& out) {
      // The signal is sent once, on the first progress line, while the partial file still exists.
      if (!sent && out.find("Downloading Korvale: ") != std::string::npos) {
        EXPECT_FALSE(Files().empty()) << "the partial image exists while the download runs";
        ::kill(pid, signal);
        sent = true;
      }
    });
    ASSERT_TRUE(sent) << signal << ": " << o.out << o.err;
    EXPECT_EQ(o.status, 1) << signal << ": " << o.err;
    // The cancellation is the only error line; no retry or other failure is logged.
    EXPECT_EQ(DatedMessages(o.err), std::vector<std::string>{"context canceled"}) << signal << ": " << o.err;
    EXPECT_TRUE(Files().empty()) << signal;
  }
}

TEST(CommandLine, HelpAndBadFlags) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"-h"}, 0}, {{"--help"}, 0}, {{"-unknown"}, 2}, {{"-worker"}, 2}, {{"-dry-run=maybe"}, 2}, {{"-download"}, 2},
  };
  for (const auto& c : cases) {
    // The child gets no test settings: these cases end before any network use.
    Outcome o = RunProgram(c.args, {});
    EXPECT_EQ(o.status, c.status) << c.args[0];
    // Help and bad flags print nothing on standard output; every case prints the usage, with all
    // three flag descriptions, on standard error.
    EXPECT_EQ(o.out, "") << c.args[0];
    for (const char* text :
         {"practice without accessing physical disks", "privileged worker request",
          "verify the signed release and download its ISO into this directory without accessing USB drives"}) {
      EXPECT_NE(o.err.find(text), std::string::npos) << c.args[0] << ": " << o.err;
    }
  }
}

// Practice is the window now (its run is tested under Xvfb). Without a display no window
// can open: the user learns why on standard error and the status says it failed, in
// both window modes; no simulated drive is left behind.
TEST(CommandLine, WindowWithoutADisplayFailsWithOneLine) {
  for (bool practice : {true, false}) {
    auto tmp = std::filesystem::temp_directory_path() /
               ("tarlume-cli-nodisplay-" + std::to_string(::getpid()) + (practice ? "-p" : "-w"));
    std::filesystem::create_directories(tmp / "cache");
    std::vector<std::string> args;
    if (practice) args.push_back("-dry-run");
    // The empty values remove DISPLAY and WAYLAND_DISPLAY from the child's environment, so no
    // window can open.
    Outcome o = RunProgram(args, {{"TMPDIR", tmp.string()},
                                  {"XDG_CACHE_HOME", (tmp / "cache").string()},
                                  {"DISPLAY", ""},
                                  {"WAYLAND_DISPLAY", ""}});
    for (const auto& e : std::filesystem::directory_iterator(tmp)) {
      EXPECT_FALSE(e.path().filename().string().starts_with("tarlume-")) << e.path();
    }
    std::filesystem::remove_all(tmp);
    EXPECT_EQ(o.status, 1) << practice << ": " << o.err;
    EXPECT_EQ(o.out, "") << practice;
    auto lines = DatedMessages(o.err);
    ASSERT_EQ(lines.size(), 1u) << practice << ": " << o.err;
    EXPECT_TRUE(lines[0].starts_with("window: cannot open a window: ")) << lines[0];
    EXPECT_NE(lines[0].find("DISPLAY"), std::string::npos) << lines[0];
  }
}

}  // namespace
