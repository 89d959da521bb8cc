/*
 * Checks an already open image against its manifest: first the file type and size from Stat, then
 * a SHA-256 streamed in kStreamChunkSize reads. The context is checked before each read, so a
 * cancel stops the hashing within one chunk.
 */
#include "release/check_file.h"

#include <vector>

#include "base/crypto.h"

namespace release {

const base::Error ErrImageFileChanged = base::Error::New("image file size or type changed");
const base::Error ErrImageChecksumChanged = base::Error::New("image file checksum changed");

base::Error CheckFile(const base::Context& ctx, base::File& file, const Manifest& manifest) {
  auto info = file.Stat();
  if (!info) return info.error();
  if (!info->regular || info->size != manifest.Size) return ErrImageFileChanged;
  if (auto err = file.SeekStart()) return err;

  base::Sha256 digest;
  std::vector<std::uint8_t> buffer(kStreamChunkSize);
  for (;;) {
    if (auto err = ctx.Err()) return err;
    auto n = file.Read(buffer);
    if (!n) return n.error();
    if (*n == 0) break;
    digest.Update(base::ByteView(buffer.data(), *n));
  }
  // The digest is lower-case hex and is compared to manifest.SHA256 exactly, with no case folding.
  if (base::HexLower(digest.Finish()) != manifest.SHA256) return ErrImageChecksumChanged;
  // Rewinds again, so the caller can read the image from its first byte.
  return file.SeekStart();
}

}  // namespace release
