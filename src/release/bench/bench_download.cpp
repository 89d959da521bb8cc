// Downloads a 1 GiB image from a loopback HTTPS server through release::Download and
// through the curl command-line tool, and prints both throughputs and their ratio.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/path.h"
#include "release/download.h"
#include "release/tests/https_server.h"

// The environment handed unchanged to the spawned curl, so it sees the NO_PROXY set below.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each chunk is 1 MiB, so kChunks copies give a body of 1,073,741,824 bytes.
constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kChunks = 1024;  // 1 GiB

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Returns curl's exit code, or -1 when spawning fails or curl does not exit normally. posix_spawnp
// looks curl up on PATH, and "--noproxy *" bypasses proxies for every host.
int RunCurl(const std::string& ca, const std::string& url, const std::string& out) {
  std::vector<std::string> args = {"curl", "-sS", "--noproxy", "*", "--cacert", ca, "-o", out, url};
  std::vector<char*> argv;
  // argv needs mutable char pointers into args, which must stay alive until the spawn returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  // The folder both downloads land in. By default a memory-backed one, so the figure
  // measures the download and not the disk: our download must fsync, curl -o does not.
  fs::path root = argc > 1                       ? base::PathFromUTF8(argv[1])
                  : fs::is_directory("/dev/shm") ? base::PathFromUTF8("/dev/shm")
                                                 : fs::temp_directory_path();
  // A 12-hex-character suffix from 6 random bytes gives each run its own folder.
  fs::path dir = root / ("tarlume-bench-" + base::HexLower(base::RandomBytes(6).value()));
  fs::create_directories(dir);

  std::string chunk(kChunk, '\0');
  // Fills the chunk with a byte pattern taken from each index, so the body is not all zeros.
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 2654435761u >> 13);
  base::Sha256 sha;
  // The expected checksum is the same 1 MiB chunk hashed 1024 times, matching exactly what the
  // server sends.
  for (std::size_t i = 0; i < kChunks; ++i) sha.Update(base::AsBytes(chunk));

  testing_https::Server server;
  ::setenv("TARLUME_TEST_CA_FILE", server.ca_file().c_str(), 1);
  ::setenv("NO_PROXY", "*", 1);
  server.Handle("/bench.iso", [&chunk](testing_https::Conn& c, const testing_https::Request&) {
    // The declared length is the full body, and the connection closes after it; the handler stops
    // as soon as a write fails.
    if (!c.Write(fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", kChunk * kChunks)))
      return;
    for (std::size_t i = 0; i < kChunks; ++i) {
      if (!c.Write(chunk)) return;
    }
  });

  release::Manifest manifest;
  manifest.URL = server.URL("/bench.iso");
  // The size equals the declared Content-Length, so Download's size and checksum checks pass.
  manifest.Size = static_cast<std::int64_t>(kChunk * kChunks);
  manifest.SHA256 = base::HexLower(sha.Finish());

  const double gib = static_cast<double>(kChunk * kChunks) / (1 << 30);
  // Each tool keeps its fastest of three rounds; 1e9 seconds is an initial value any real round
  // beats.
  double best_ours = 1e9, best_curl = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    // curl goes first in each round, and each output is deleted before the next download, so the
    // folder never holds two copies.
    if (RunCurl(server.ca_file(), manifest.URL, base::PathToUTF8(dir / "curl.iso")) != 0) {
      std::fprintf(stderr, "curl failed\n");
      fs::remove_all(dir);
      return 1;
    }
    best_curl = std::min(best_curl, Seconds(Clock::now() - start));
    fs::remove(dir / "curl.iso");

    start = Clock::now();
    auto path = release::Download(base::Context::Background(), manifest, base::PathToUTF8(dir), {});
    if (!path) {
      std::fprintf(stderr, "download failed: %s\n", path.error().message().c_str());
      fs::remove_all(dir);
      return 1;
    }
    best_ours = std::min(best_ours, Seconds(Clock::now() - start));
    fs::remove(*path);
  }
  fs::remove_all(dir);

  std::printf("folder: %s\n", root.c_str());
  // Speed is MiB divided by the best time: 1 GiB in 2 s gives 512 MiB/s.
  std::printf("release::Download (hash, write, fsync): %.1f MiB/s (%.2f s)\n", gib * 1024 / best_ours, best_ours);
  std::printf("curl -o: %.1f MiB/s (%.2f s)\n", gib * 1024 / best_curl, best_curl);
  // The ratio is curl's time over ours, so a value above 1 means ours was faster: curl 2 s against
  // ours 2.5 s gives 0.800.
  std::printf("ratio: %.3f\n", best_curl / best_ours);
  return 0;
}
