/*
 * Starts the worker as an ordinary child through posix_spawn and reaps it on a thread that reports
 * how it ended. It also finds the running executable through /proc/self/exe. The job folder is
 * made under TMPDIR or /tmp, written once and removed by walking directory descriptors opened
 * without following links.
 */
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "base/file.h"
#include "worker/platform.h"

// Passed to posix_spawn so the worker inherits this process's environment.
extern char** environ;

namespace worker {

namespace {

base::Error Errno(const std::string& op, int err) { return base::Errorf("{}: {}", op, std::strerror(err)); }

class ChildProcess final : public Launched {
 public:
  // The reaper thread starts here and waits on pid. The destructor joins it, so destroying a
  // ChildProcess blocks until the child has exited and on_exit has returned.
  ChildProcess(pid_t pid, OnWorkerExit on_exit)
      : reaper_([pid, on_exit = std::move(on_exit)] {
          int status = 0;
          while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
          }
          base::Error err;
          // A zero exit status leaves err empty, so on_exit receives an empty error on success.
          // Exiting with 2 gives "USB writer exited with status 2".
          if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            err = base::Errorf("USB writer exited with status {}", WEXITSTATUS(status));
          } else if (WIFSIGNALED(status)) {
            err = base::Errorf("USB writer ended by signal {}", WTERMSIG(status));
          }
          if (on_exit) on_exit(err);
        }) {}
  ~ChildProcess() override { reaper_.join(); }

 private:
  std::thread reaper_;
};

// Removes the entry `name` inside the open folder `dir`; folders are opened without
// following links, and a link is removed as itself.
base::Error RemoveAt(int dir, const char* name) {
  // With flags 0, unlinkat removes a file or a link as itself. A directory fails with EISDIR on
  // Linux or EPERM elsewhere, and only those two errors lead to descending into it.
  if (::unlinkat(dir, name, 0) == 0) return {};
  if (errno != EISDIR && errno != EPERM) return Errno(std::string("remove ") + name, errno);
  // O_NOFOLLOW makes a link put in place of the folder fail to open instead of being entered.
  int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Errno(std::string("open ") + name, errno);
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return Errno(std::string("open ") + name, errno);
  }
  base::Error first;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // The walk goes on after an error so that as much as possible is removed, and the first error
    // is kept. The folder itself is removed only if every entry went.
    if (base::Error err = RemoveAt(::dirfd(d), e->d_name); err && !first) first = err;
  }
  ::closedir(d);
  if (first) return first;
  if (::unlinkat(dir, name, AT_REMOVEDIR) != 0) return Errno(std::string("remove ") + name, errno);
  return {};
}

}  // namespace

base::Result<std::unique_ptr<Launched>> launch(const base::Context&, const std::string& exe,
                                               const std::string& job_path, OnWorkerExit on_exit) {
  std::vector<std::string> args{exe, "--worker", job_path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, hence `err` is passed on. `exe`
  // is used as a path with no PATH search.
  if (int err = ::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ); err != 0) {
    return base::Fail(Errno("start " + exe, err));
  }
  // on_exit is moved into the reaper thread, which is its only caller.
  return std::unique_ptr<Launched>(new ChildProcess(pid, std::move(on_exit)));
}

base::Result<std::string> ExecutablePath() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return base::Fail(Errno("executable path", errno));
  // readlink neither terminates nor reports truncation, so a result that fills all 4096 bytes may
  // be cut and is refused.
  if (static_cast<std::size_t>(n) == buf.size()) return base::Fail(base::Error::New("executable path: too long"));
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

base::Result<std::string> MakeJobFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset and falls back to /tmp.
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  std::string pattern = dir + "/tarlume-worker-XXXXXX";
  // mkdtemp makes the folder with mode 0700.
  if (!::mkdtemp(pattern.data())) return base::Fail(Errno("mkdtemp " + dir, errno));
  // mkdtemp replaced the six X's in place, so `pattern` now holds the folder's path.
  return pattern;
}

std::string JobFilePath(const std::string& folder) { return folder + "/request.json"; }

base::Error WriteJobFile(const std::string& path, std::string_view content) {
  // create_exclusive fails if the path already exists. Sync runs only after a full write, and a
  // write or sync error takes precedence over the close error.
  auto f = base::OpenFile(path, {.read = false, .write = true, .create_exclusive = true, .owner_only = true});
  if (!f) return f.error();
  base::Error err = base::WriteFull(**f, base::AsBytes(content));
  if (!err) err = (*f)->Sync();
  base::Error close = (*f)->Close();
  return err ? err : close;
}

base::Error RemoveJobFolder(const std::string& folder) {
  auto slash = folder.rfind('/');
  // Split so RemoveAt works relative to an open parent. "/tmp/x" gives "/tmp" and "x", "/x" gives
  // "/" and "x", and a bare "x" gives "." and "x".
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
  std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Errno("open " + parent, errno);
  base::Error err = RemoveAt(dir, name.c_str());
  ::close(dir);
  return err;
}

}  // namespace worker
