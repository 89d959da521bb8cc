// What differs per platform on the interface side: starting the worker (elevated on
// Windows, an ordinary child elsewhere), the running executable's path, and the private
// job folder.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace worker {

// Owns what a launch started; on POSIX its destruction waits for the child to end.
class Launched {
 public:
  virtual ~Launched() = default;
};

// Called at most once, from another thread, when the started worker has ended (never on
// Windows, where no handle on the elevated process is given back).
using OnWorkerExit = std::function<void(base::Error)>;

// Starts `exe` with the parameters "--worker" and the job file's path.
base::Result<std::unique_ptr<Launched>> launch(const base::Context& ctx, const std::string& exe,
                                               const std::string& job_path, OnWorkerExit on_exit);

base::Result<std::string> ExecutablePath();

// A new owner-only folder "tarlume-worker-*" in the system temporary folder.
base::Result<std::string> MakeJobFolder();
// The job file's path inside the folder.
std::string JobFilePath(const std::string& folder);
// Writes the whole file, owner read and write only; fails if it exists.
base::Error WriteJobFile(const std::string& path, std::string_view content);
// Removes the folder and what it holds without following any link or junction.
base::Error RemoveJobFolder(const std::string& folder);

}  // namespace worker
