// Writes and verifies a 1 GiB image through the engine onto a file-backed simulated drive
// without its pacing, then does the same by hand with dd and sha256sum on the same image.
// Prints both times; the last line is the hand tools' time over the engine's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/file.h"
#include "base/path.h"
#include "device/mock.h"
#include "imaging/engine.h"
#include "release/codec.h"

// The calling process's environment, passed unchanged to each spawned tool; posix_spawnp also
// looks the program name up on the caller's PATH.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// 1 << 30 bytes, a multiple of the engine's 4096-byte sector size, which the engine demands of the
// signed image size.
constexpr std::int64_t kImageSize = std::int64_t{1} << 30;
// Used both in the manifest URL and as engine.Host, so the engine's host check on the signed
// release matches.
constexpr const char* kHost = "bench.tarlume.invalid";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs a program with its arguments, no shell; false unless it exits with status 0.
bool Spawn(std::vector<std::string> argv, const std::string& stdout_path) {
  // Standard output of the child is reopened on `stdout_path` (created or truncated, mode 0600)
  // before the program starts; the bench sends dd's to /dev/null and the checksums to a file.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  // data() yields the non-const char* that argv needs; the strings live in `argv`, which outlives
  // the spawn because it is held by value.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp reports failure through its return value, not errno, so any nonzero rc means the
  // program never started.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // A child killed by a signal is not WIFEXITED and counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

base::Error WriteImage(const std::string& path, base::Digest& digest) {
  auto file = base::OpenFile(path, {.read = false, .write = true, .create_exclusive = true});
  if (!file) return file.error();
  // A fixed seed gives the same image bytes on every run.
  std::mt19937_64 random(42);
  // 2^17 words of 8 bytes each is 1 MiB, so the loop below runs 1024 times to reach kImageSize
  // exactly.
  std::vector<std::uint64_t> block(std::size_t{1} << 17);  // 1 MiB
  base::Sha256 hash;
  for (std::int64_t done = 0; done < kImageSize; done += 1 << 20) {
    for (auto& word : block) word = random();
    // The words are hashed and written as raw bytes in host byte order; the digest therefore
    // matches whatever the engine later reads from the file.
    base::ByteView bytes(reinterpret_cast<const std::uint8_t*>(block.data()), block.size() * 8);
    hash.Update(bytes);
    // The file was opened with create_exclusive, so an existing file at `path` fails the open
    // rather than being reused.
    if (base::Error err = base::WriteFull(**file, bytes)) return err;
  }
  // The digest is set only when every block was written; the close error, if any, is still
  // returned.
  digest = hash.Finish();
  return (*file)->Close();
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "bench-engine: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main() {
  // The process id keeps concurrent runs in separate directories.
  fs::path dir = fs::temp_directory_path() / ("tarlume-bench-engine-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Removes the directory on every return, including each Fail path.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};
  const std::string image = base::PathToUTF8(dir / "korvale.iso");
  const std::string copy = base::PathToUTF8(dir / "dd-copy.img");

  base::Digest digest{};
  if (base::Error err = WriteImage(image, digest)) return Fail(err.message());
  // A fresh key pair per run: the manifest is signed with the private key and the engine is given
  // the public one.
  auto keys = base::Ed25519Generate();
  if (!keys) return Fail(keys.error().message());
  // Expires one hour ahead so verification against the current time accepts it; SHA256 is the
  // digest computed while writing the image.
  release::Manifest manifest{
      .Version = "bench",
      .Channel = "stable",
      .URL = std::string("https://") + kHost + "/korvale.iso",
      .Size = kImageSize,
      .SHA256 = base::HexLower(digest),
      .Expires = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() +
                                                                        std::chrono::hours(1)),
      .RawWritable = true,
      .Architectures = {"x86_64"},
      .BootModes = {"uefi"},
  };
  auto envelope = release::Sign(manifest, keys->private_key);
  if (!envelope) return Fail(envelope.error().message());

  // A pacing delay of zero, so the simulated drive moves data as fast as its backing file allows.
  auto drive = device::NewMock(std::chrono::milliseconds(0));
  if (!drive) return Fail(drive.error().message());
  // Declared after `cleanup`, so this destructor runs first and the drive is disposed of before
  // the directory is removed.
  struct Dispose {
    std::shared_ptr<device::Mock> drive;
    ~Dispose() { (void)drive->Dispose(); }
  } dispose{*drive};

  imaging::Engine engine;
  engine.Backend = *drive;
  engine.Key = keys->public_key;
  engine.Host = kHost;
  // A null Verification means the read-back cannot be skipped, so the timing always includes the
  // full verify.
  imaging::Request request{.Verification = nullptr,
                           .Device = device::Mock::Record(),
                           .Confirmed = true,
                           .Image = image,
                           .Release = *envelope};
  ::sync();  // both runs start with nothing left to write back
  auto start = Clock::now();
  base::Error err = engine.Run(base::Context::Background(), request,
                               [&](std::string_view stage, std::int64_t done, std::int64_t total) {
                                 // Prints only the first and last report of each stage, e.g.
                                 // Preparing (0 of 1) and Ready (1 of 1) both print, but
                                 // intermediate writing chunks do not.
                                 if (done == 0 || done == total) {
                                   std::printf("  %7.3f s  %.*s (%lld of %lld)\n", Seconds(Clock::now() - start),
                                               static_cast<int>(stage.size()), stage.data(),
                                               static_cast<long long>(done), static_cast<long long>(total));
                                 }
                               });
  // Measured after Run returns, so the time includes the progress printing.
  double engine_time = Seconds(Clock::now() - start);
  if (err) return Fail(err.message());
  (void)(*drive)->Dispose();

  ::sync();
  start = Clock::now();
  // bs=4M matches the engine's 4 MiB chunk size.
  if (!Spawn({"dd", "if=" + image, "of=" + copy, "bs=4M", "status=none"}, "/dev/null")) return Fail("dd failed");
  const std::string sums = base::PathToUTF8(dir / "sums.txt");
  // Times hashing of both the image and the copy, mirroring the engine's check of the source and
  // read-back of the drive.
  if (!Spawn({"sha256sum", image, copy}, sums)) return Fail("sha256sum failed");
  double tools_time = Seconds(Clock::now() - start);

  std::printf("image: 1 GiB in %s\n", dir.c_str());
  std::printf("engine write and verify (check, write, flush, read back): %.3f s\n", engine_time);
  std::printf("dd bs=4M, then sha256sum of the image and of the copy: %.3f s\n", tools_time);
  // A value above 1 means the engine finished faster than the hand tools.
  std::printf("ratio: %.3f\n", tools_time / engine_time);
  return 0;
}
