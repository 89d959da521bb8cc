/*
 * Provides helpers over the File interface: full-length read and write loops, the temporary folder
 * lookup and creation of uniquely named temporary files.
 */
#include "base/file.h"

#include <filesystem>
#include <system_error>

#include "base/crypto.h"
#include "base/path.h"
#include "base/try.h"

namespace base {

const Error ErrUnexpectedEOF = Error::New("unexpected EOF");
const Error ErrShortWrite = Error::New("short write");
const Error ErrFileClosed = Error::New("file already closed");

Error ReadFull(File& f, std::span<std::uint8_t> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    auto n = f.Read(buf.subspan(done));
    if (!n) return n.error();
    // A zero-byte read before the buffer is full is an early end, even after partial data; an
    // empty buffer succeeds without reading.
    if (*n == 0) return ErrUnexpectedEOF;
    done += *n;
  }
  return {};
}

Error WriteFull(File& f, std::span<const std::uint8_t> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    auto n = f.Write(buf.subspan(done));
    if (!n) return n.error();
    if (*n == 0) return ErrShortWrite;
    done += *n;
  }
  return {};
}

Result<std::filesystem::path> TempFolder() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return Fail(Errorf("cannot use the temporary folder: {}", ec.message()));
  return dir;
}

Result<TempFile> CreateTemp(const std::string& prefix, const std::string& suffix) {
  std::filesystem::path dir = TRY(TempFolder());
  // 8 random bytes give 16 hex characters between prefix and suffix.
  auto random = RandomBytes(8);
  if (!random) return Fail(random.error());
  std::string path = PathToUTF8(dir / PathFromUTF8(prefix + HexLower(*random) + suffix));
  // Exclusive creation fails on a name collision instead of opening the existing file.
  auto file = OpenFile(path, {.read = true, .write = true, .create_exclusive = true, .owner_only = true});
  if (!file) return Fail(file.error());
  return TempFile{std::move(path), std::move(*file)};
}

}  // namespace base
