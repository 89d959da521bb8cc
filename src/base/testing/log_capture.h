// Test support: points the process log at a temporary file for the life of the object.
#pragma once

#include <string>

#include "base/log.h"
#include "base/testing/temp_stream.h"

namespace base::testing {

class LogCapture {
 public:
  LogCapture() { SetLogOutput(stream_.get()); }
  ~LogCapture() { SetLogOutput(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged so far.
  std::string Text() { return stream_.Text(); }

 private:
  TempStream stream_;
};

}  // namespace base::testing
