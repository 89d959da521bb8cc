// The elevated worker reads the request's image only from a local regular file: no
// device, pipe or network path. The open handle is held while the engine runs, so the
// file cannot be swapped for something else under the same name.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"

namespace worker {

class LocalImage {
 public:
  virtual ~LocalImage() = default;
};

base::Result<std::unique_ptr<LocalImage>> OpenLocalImage(const std::string& path);

extern const base::Error ErrImageNotLocalFile;  // "the Korvale image must be a local file"

}  // namespace worker
