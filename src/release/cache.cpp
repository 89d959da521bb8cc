/*
 * Caches one downloaded image per window session. Get reuses the remembered image when the
 * manifest's SHA-256 and size match and the file still passes CheckFile; otherwise it deletes the
 * old image, creates the session folder on first need, checks free space and fetches a new copy.
 * All state sits behind one mutex, so a Get holds the lock for the whole download and a Close
 * waits for it to finish. After Close, Get fails with ErrSessionClosed, and tests can replace the
 * fetch and free-space functions.
 */
#include "release/cache.h"

#include <filesystem>
#include <system_error>

#include "base/crypto.h"
#include "base/file.h"
#include "base/log.h"
#include "base/path.h"
#include "base/process_text.h"
#include "release/check_file.h"
#include "release/download.h"
#include "release/folders.h"
#include "release/local.h"

namespace release {

const base::Error ErrSessionClosed = base::Error::New("the download session has closed");
const base::Error ErrRelativeCacheDir = base::Error::New("TARLUME_USB_DOWNLOAD_DIR must be an absolute folder path");

namespace fs = std::filesystem;

namespace {

// Creates the folder and every missing parent, each private to this user.
base::Error MakeFolders(const fs::path& root) {
  // Builds the path one component at a time, so each missing parent is created in order from the
  // root down; the root itself and folders that already exist are skipped.
  fs::path current;
  for (const auto& part : root) {
    current /= part;
    std::string text = base::PathToUTF8(current);
    if (current == current.root_path() || folders::Exists(text)) continue;
    // A failure is ignored when the folder exists afterwards, for example when something else
    // created it between the check and the call.
    if (auto err = folders::MakePrivate(text); err && !folders::Exists(text)) return err;
  }
  return {};
}

// The download with its usual limits and retry delay.
base::Result<std::string> DownloadImage(const base::Context& ctx, const Manifest& manifest, const std::string& folder,
                                        const Progress& progress) {
  return Download(ctx, manifest, folder, progress);
}

}  // namespace

base::Result<std::string> CreateDownloadDirectory() {
  // An empty value is treated the same as an unset variable.
  std::string root = base::GetEnv("TARLUME_USB_DOWNLOAD_DIR").value_or("");
  if (root.empty()) {
    auto cache = folders::UserCacheDir();
    if (!cache) return base::Fail(base::Errorf("could not locate the download cache: {}", cache.error()));
    root = base::PathToUTF8(base::PathFromUTF8(*cache) / "tarlume-usb-creator" / "downloads");
  }
  // The worker takes its image only from a local drive: refused here, before gigabytes
  // are downloaded to a network share.
  if (IsElsewhere(root)) return base::Fail(ErrImageNotLocalFile);
  // A relative root is refused here, before any folder is created from it.
  if (!base::PathFromUTF8(root).is_absolute()) return base::Fail(ErrRelativeCacheDir);
  if (auto err = MakeFolders(base::PathFromUTF8(root)))
    return base::Fail(base::Errorf("could not create the download cache in {}: {}", root, err));

  base::Error last;
  // Tries up to 100 random names. Only a clash, where MakePrivate failed but the folder now
  // exists, leads to another try; any other failure ends the loop and its error is returned.
  for (int i = 0; i < 100; ++i) {
    // Each name gets 16 hex characters from 8 random bytes.
    auto suffix = base::RandomBytes(8);
    if (!suffix) return base::Fail(base::Errorf("could not create a download session in {}: {}", root, suffix.error()));
    std::string session = base::PathToUTF8(base::PathFromUTF8(root) / ("session-" + base::HexLower(*suffix)));
    last = folders::MakePrivate(session);
    if (!last) {
      base::Logf("Korvale download directory: {}", session);
      return session;
    }
    if (!folders::Exists(session)) break;  // not a name clash
  }
  return base::Fail(base::Errorf("could not create a download session in {}: {}", root, last));
}

SessionCache::SessionCache() : fetch_(DownloadImage) {}

std::unique_ptr<SessionCache> NewSessionCache() { return std::make_unique<SessionCache>(); }

void SessionCache::SetFetch(FetchFunc fetch) {
  std::lock_guard lock(mu_);
  // An empty function restores the default download instead of leaving fetch_ unusable.
  fetch_ = fetch ? std::move(fetch) : FetchFunc(DownloadImage);
}

void SessionCache::SetFreeSpace(FreeSpaceFunc free_space) {
  std::lock_guard lock(mu_);
  free_space_ = std::move(free_space);
}

base::Result<std::string> SessionCache::Get(const base::Context& ctx, const Manifest& manifest,
                                            const Progress& progress) {
  std::lock_guard lock(mu_);
  if (closed_) return base::Fail(ErrSessionClosed);
  if (auto err = ctx.Err()) return base::Fail(err);

  // The cached image is reused only for the same SHA-256 and size; the URL is not compared, so a
  // manifest pointing elsewhere still hits the cache.
  if (!path_.empty() && manifest.SHA256 == sha_ && manifest.Size == size_) {
    if (progress) progress(StageCheckingCache, 0, manifest.Size);
    base::Error check;
    if (auto file = base::OpenFile(path_)) {
      // An error from closing the file is dropped; only the check result decides reuse.
      check = CheckFile(ctx, **file, manifest);
      (void)(*file)->Close();
    } else {
      check = file.error();
    }
    if (!check) {
      if (progress) progress(StageCheckingCache, manifest.Size, manifest.Size);
      return path_;
    }
    // A cancellation during the check is returned as is, rather than starting a new download.
    if (auto err = ctx.Err()) return base::Fail(err);
  }

  // Reached when there is no cached image or it failed its check; the old file is deleted and
  // forgotten before downloading again, and a removal error is ignored.
  if (!path_.empty()) {
    std::error_code ignored;
    fs::remove(base::PathFromUTF8(path_), ignored);
    path_.clear();
  }

  if (directory_.empty()) {
    auto dir = CreateDownloadDirectory();
    if (!dir) return base::Fail(dir.error());
    directory_ = *dir;
  }

  auto free = free_space_ ? free_space_(directory_) : AvailableSpace(directory_);
  if (!free) return base::Fail(base::Errorf("could not check free space in {}: {}", directory_, free.error()));
  // A size of zero or less skips the check. Example: a 4 GB image needs at least 4,000,000,000 +
  // 134,217,728 bytes free.
  if (manifest.Size > 0 && *free < static_cast<std::uint64_t>(manifest.Size) + kFreeSpaceMargin) {
    return base::Fail(base::Error::New(fmt::format(
        "not enough free disk space in {}; the Korvale download needs {:.2f} GB plus 128 MiB of free space. "
        "Free up space or set TARLUME_USB_DOWNLOAD_DIR to a folder on a larger disk",
        directory_, static_cast<double>(manifest.Size) / 1e9)));
  }

  auto path = fetch_(ctx, manifest, directory_, progress);
  // On failure path_ stays empty, so the next Get downloads again instead of reusing anything.
  if (!path) return path;
  path_ = *path;
  sha_ = manifest.SHA256;
  size_ = manifest.Size;
  return path_;
}

base::Error SessionCache::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  // closed_ is set even when no folder was ever created, so later Gets still fail.
  if (directory_.empty()) return {};
  std::error_code ec;
  // Removes the whole session folder, including any cached image; a removal error is reported but
  // the cache stays closed.
  fs::remove_all(base::PathFromUTF8(directory_), ec);
  if (ec) return base::Error::New(fmt::format("remove {}: {}", directory_, ec.message()));
  return {};
}

}  // namespace release
