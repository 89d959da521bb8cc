// Test support: points the process log at a temporary file for the life of the object.
#pragma once

#include <cstdio>
#include <string>

#include "base/log.h"

namespace base::testing {

class LogCapture {
 public:
  LogCapture() : file_(std::tmpfile()) { SetLogOutput(file_); }
  ~LogCapture() {
    SetLogOutput(nullptr);
    if (file_) std::fclose(file_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged so far.
  std::string Text() {
    std::string out;
    if (!file_) return out;
    std::fflush(file_);
    std::rewind(file_);
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, file_)) out.append(buf, n);
    return out;
  }

 private:
  std::FILE* file_;
};

}  // namespace base::testing
