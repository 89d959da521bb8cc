#include "base/file.h"

namespace base {

const Error ErrUnexpectedEOF = Error::New("unexpected EOF");
const Error ErrShortWrite = Error::New("short write");
const Error ErrFileClosed = Error::New("file already closed");

Error ReadFull(File& f, std::span<std::uint8_t> buf) {
  std::size_t done = 0;
  while (done < buf.size()) {
    auto n = f.Read(buf.subspan(done));
    if (!n) return n.error();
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

}  // namespace base
