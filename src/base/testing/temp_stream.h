// Test support: a stdio stream on a new file of the temporary folder, removed with the object,
// for code that writes to a FILE*. std::tmpfile will not do: the Windows runtime makes its
// files in the drive's root under names that test processes running at once take from each
// other, and then gives no stream (Wine does so often).
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/file.h"
#include "base/path.h"

namespace base::testing {

class TempStream {
 public:
  TempStream() {
    auto temp = CreateTemp("tarlume-test-stream-");
    if (!temp) return;
    path_ = PathFromUTF8(temp->path);
    (void)temp->file->Close();  // the stream opens it again
#ifdef _WIN32
    file_ = ::_wfopen(path_.c_str(), L"w+b");
#else
    file_ = std::fopen(path_.c_str(), "w+b");
#endif
  }
  ~TempStream() {
    if (file_) std::fclose(file_);
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(path_, ec);
  }
  TempStream(const TempStream&) = delete;
  TempStream& operator=(const TempStream&) = delete;

  // Null only when no temporary file could be made.
  std::FILE* get() const { return file_; }

  // Everything written so far.
  std::string Text() {
    std::string out;
    if (!file_) return out;
    std::fflush(file_);
    std::rewind(file_);
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, file_)) out.append(buf, n);
    std::fseek(file_, 0, SEEK_END);
    return out;
  }

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
};

}  // namespace base::testing
