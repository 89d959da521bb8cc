// Owned operating-system files behind one small interface, so drive files, image files
// and test doubles look the same to the engine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"

namespace base {

// What identifies a file regardless of its name.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool regular = false;
  std::int64_t size = 0;
  bool operator==(const FileIdentity& o) const { return device == o.device && index == o.index; }
};

class File {
 public:
  virtual ~File() = default;
  // Bytes read; 0 at the end of the file.
  virtual Result<std::size_t> Read(std::span<std::uint8_t> buf) = 0;
  virtual Result<std::size_t> Write(std::span<const std::uint8_t> buf) = 0;
  virtual Error SeekStart() = 0;
  virtual Result<FileIdentity> Stat() = 0;
  // Writes the file's data through to storage.
  virtual Error Sync() = 0;
  // Closes exactly once; later calls report "file already closed" and touch nothing.
  virtual Error Close() = 0;
};

struct OpenOptions {
  bool read = true;
  bool write = false;
  bool create_exclusive = false;  // fails if the path exists
  bool owner_only = true;         // permissions of a created file
};

Result<std::unique_ptr<File>> OpenFile(const std::string& path, OpenOptions options = {});
Result<FileIdentity> StatPath(const std::string& path);
Error RemoveFile(const std::string& path);

// The system temporary folder (TMPDIR, TMP on Windows), or why it cannot be used.
Result<std::filesystem::path> TempFolder();

// A new owner-only file in the system temporary folder, named prefix + random part +
// suffix and created exclusively, so no other file is ever reused.
struct TempFile {
  std::string path;
  std::unique_ptr<File> file;
};
Result<TempFile> CreateTemp(const std::string& prefix, const std::string& suffix = "");

// Loop until the whole buffer moved; a short transfer without an error is a failure.
Error ReadFull(File& f, std::span<std::uint8_t> buf);         // "unexpected EOF" on an early end
Error WriteFull(File& f, std::span<const std::uint8_t> buf);  // "short write" when nothing moves

extern const Error ErrUnexpectedEOF;
extern const Error ErrShortWrite;
extern const Error ErrFileClosed;

}  // namespace base
