// The download cache of one window session: one private session folder, made at the
// first download, holding at most one image that is checked again before it is reused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "release/types.h"

namespace release {

inline constexpr std::uint64_t kFreeSpaceMargin = 134'217'728;  // 128 MiB

extern const base::Error ErrSessionClosed;     // "the download session has closed"
extern const base::Error ErrRelativeCacheDir;  // "TARLUME_USB_DOWNLOAD_DIR must be an absolute folder path"

class SessionCache {
 public:
  using FetchFunc = std::function<base::Result<std::string>(const base::Context&, const Manifest&,
                                                            const std::string& folder, const Progress&)>;
  using FreeSpaceFunc = std::function<base::Result<std::uint64_t>(const std::string& folder)>;

  // Downloads with release::Download and measures free space with AvailableSpace.
  SessionCache();
  SessionCache(const SessionCache&) = delete;
  SessionCache& operator=(const SessionCache&) = delete;

  // The path of a checked image of this (verified) release inside the session folder.
  base::Result<std::string> Get(const base::Context& ctx, const Manifest& manifest, const Progress& progress);
  // Marks the cache closed and removes the session folder with everything in it.
  base::Error Close();

  // Replacements for tests.
  void SetFetch(FetchFunc fetch);
  void SetFreeSpace(FreeSpaceFunc free_space);

 private:
  std::mutex mu_;
  std::string directory_;
  std::string path_;
  std::string sha_;
  std::int64_t size_ = 0;
  bool closed_ = false;
  FetchFunc fetch_;
  FreeSpaceFunc free_space_;
};

std::unique_ptr<SessionCache> NewSessionCache();

// Finds or creates the cache root and makes a new "session-*" folder in it.
base::Result<std::string> CreateDownloadDirectory();

// Free bytes available to this user on the volume holding `path`.
base::Result<std::uint64_t> AvailableSpace(const std::string& path);

}  // namespace release
