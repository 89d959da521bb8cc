// The elevated worker reads its job file and the request's image only from local regular
// files: no device, pipe, FIFO or network path. Opening never blocks, so naming a FIFO or a
// pipe cannot stall the worker. The image's handle is held while the engine runs, so the
// file cannot be swapped for something else under the same name.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/error.h"
#include "release/local.h"

namespace worker {

class LocalImage {
 public:
  virtual ~LocalImage() = default;
};

base::Result<std::unique_ptr<LocalImage>> OpenLocalImage(const std::string& path);

// The job file's first `limit` bytes (fewer when it is shorter).
base::Result<std::string> ReadJobFile(const std::string& path, std::size_t limit);

inline const base::Error& ErrImageNotLocalFile = release::ErrImageNotLocalFile;
extern const base::Error ErrJobNotLocalFile;  // "the USB writer request must be a local file"

}  // namespace worker
