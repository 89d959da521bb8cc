/*
 * Tests SessionCache against a temporary root set through the download-directory variable, using a
 * fake fetch and, where needed, a fake free-space query. The fake fetch writes Size copies of the
 * version's first character, and Release computes the digest of exactly that content, so fetched
 * images pass the cache's check. Get records every progress report and can run a hook on each one.
 * The tests check the session folders under the root, the fetch count and the log.
 */
#include "release/cache.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/log.h"
#include "base/path.h"
#include "base/testing/log_capture.h"
#include "base/testing/progress_report.h"

namespace {

namespace fs = std::filesystem;

using base::testing::Report;

class SessionCacheTest : public ::testing::Test {
 protected:
  // The root lies two levels below a fresh random folder and is not created here, so the tests can
  // see the cache create it.
  void SetUp() override {
    tmp_ = fs::temp_directory_path() / ("tarlume-cache-" + base::HexLower(base::RandomBytes(8).value()));
    fs::create_directories(tmp_);
    root_ = tmp_ / "nested" / "downloads";
    ::setenv("TARLUME_USB_DOWNLOAD_DIR", root_.c_str(), 1);
    manifest_ = Release("a", 8192);
    cache_.SetFetch([this](const base::Context&, const release::Manifest& m, const std::string& folder,
                           const release::Progress&) -> base::Result<std::string> {
      ++fetches_;
      if (fetch_error_) return base::Fail(fetch_error_);
      // The file name carries the fetch count, so each download gets a new path.
      fs::path path = base::PathFromUTF8(folder) / ("korvale-" + std::to_string(fetches_) + ".iso");
      std::ofstream(path, std::ios::binary) << Content(m);
      return base::PathToUTF8(path);
    });
  }
  void TearDown() override {
    ::unsetenv("TARLUME_USB_DOWNLOAD_DIR");
    fs::remove_all(tmp_);
  }

  static std::string Content(const release::Manifest& m) {
    return std::string(static_cast<std::size_t>(m.Size), m.Version[0]);
  }
  static release::Manifest Release(const std::string& fill, std::int64_t size) {
    release::Manifest m;
    m.Version = fill;
    m.Size = size;
    m.SHA256 = base::HexLower(base::Sha256Of(base::AsBytes(std::string(static_cast<std::size_t>(size), fill[0]))));
    return m;
  }
  // Each report is stored before the hook runs, so a hook that cancels still leaves its report
  // recorded.
  base::Result<std::string> Get(const release::Manifest& m, const base::Context& ctx = base::Context::Background()) {
    return cache_.Get(ctx, m, [this](std::string_view s, std::int64_t d, std::int64_t t) {
      reports_.push_back({std::string(s), d, t});
      if (on_report_) on_report_();
    });
  }
  std::string Log() { return log_.Text(); }
  std::vector<fs::path> Sessions() {
    std::vector<fs::path> out;
    if (fs::exists(root_)) {
      for (const auto& e : fs::directory_iterator(root_)) out.push_back(e.path());
    }
    return out;
  }

  fs::path tmp_, root_;
  base::testing::LogCapture log_;
  release::SessionCache cache_;
  release::Manifest manifest_;
  int fetches_ = 0;
  base::Error fetch_error_;
  std::vector<Report> reports_;
  std::function<void()> on_report_;
};

TEST_F(SessionCacheTest, FolderIsMadeLazilyAndTheImageReused) {
  EXPECT_FALSE(fs::exists(root_));
  auto first = Get(manifest_);
  ASSERT_TRUE(first) << first.error().message();
  auto sessions = Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(sessions[0].filename().string().starts_with("session-"));
  EXPECT_EQ(fs::path(*first).parent_path(), sessions[0]);
#ifndef _WIN32  // Windows has no mode bits
  // Both the session folder and the root that the cache created are owner-only.
  EXPECT_EQ(fs::status(sessions[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(root_).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  std::string log = Log();
  EXPECT_NE(log.find(" Korvale download directory: " + sessions[0].string() + "\n"), std::string::npos) << log;

  reports_.clear();
  auto second = Get(manifest_);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(fetches_, 1);
  std::string stage(release::StageCheckingCache);
  // A reuse checks the cached image and reports only its start and end, 0 and 8192 of 8192,
  // without fetching.
  EXPECT_EQ(reports_, (std::vector<Report>{{stage, 0, 8192}, {stage, 8192, 8192}}));
}

TEST_F(SessionCacheTest, OtherReleaseOrChangedImageIsDownloadedAgain) {
  auto first = Get(manifest_).value();
  release::Manifest other_size = Release("a", 4096);
  // Copying the digest leaves the size as the only difference from the cached release.
  other_size.SHA256 = manifest_.SHA256;
  release::Manifest other_sha = Release("b", 8192);
  // The last two cases reuse the release of the case before them, so only deleting the image or
  // overwriting its first byte in place, which keeps its size, forces the new fetch.
  struct Case {
    const char* name;
    release::Manifest m;
    std::function<void(const std::string&)> tamper;
  } cases[] = {
      {"same digest, other size", other_size, nullptr},
      {"same size, other digest", other_sha, nullptr},
      {"image deleted", other_sha, [](const std::string& p) { fs::remove(p); }},
      {"image altered", other_sha,
       [](const std::string& p) { std::ofstream(p, std::ios::binary | std::ios::in) << "x"; }},
  };
  std::string previous = first;
  for (auto& c : cases) {
    if (c.tamper) c.tamper(previous);
    int before = fetches_;
    reports_.clear();
    auto path = Get(c.m);
    ASSERT_TRUE(path) << c.name << ": " << path.error().message();
    EXPECT_EQ(fetches_, before + 1) << c.name;
    EXPECT_NE(*path, previous) << c.name;
    // Each new download removes the image it replaces, which leaves one file in the session
    // folder.
    EXPECT_FALSE(fs::exists(previous)) << c.name;
    EXPECT_EQ(fs::directory_entry(fs::path(*path).parent_path()).exists(), true);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(*path).parent_path())) ++files;
    EXPECT_EQ(files, 1u) << c.name;
    // A failed check must never report done equal to the full size.
    for (const auto& r : reports_) EXPECT_NE(r.done, c.m.Size) << c.name << ": a failed check reports no success";
    previous = *path;
  }
}

TEST_F(SessionCacheTest, CancellationDuringTheCheckKeepsTheImage) {
  auto path = Get(manifest_).value();
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Cancels on the first report, which comes from inside the check.
  on_report_ = [&cancel] { cancel(); };
  auto cancelled = Get(manifest_, ctx);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().SameAs(base::ErrCanceled));
  on_report_ = nullptr;
  // A cancelled check keeps the image, and the next call without cancellation reuses it without
  // fetching.
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(Get(manifest_).value(), path);
  EXPECT_EQ(fetches_, 1);

  // A context that is already cancelled fails even though a valid image is cached.
  auto done = Get(manifest_, ctx);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().SameAs(base::ErrCanceled));
}

// Folder names beyond ASCII reach the file system unchanged: the root, the session folder,
// the image, the log line and both removals.
TEST_F(SessionCacheTest, RootWithNamesBeyondASCII) {
  // The root is switched before any Get, so the lazily made root takes this name.
  root_ = tmp_ / u8"Jos\u00e9-\u65e5\u672c" / "downloads";
  ::setenv("TARLUME_USB_DOWNLOAD_DIR", root_.c_str(), 1);
  auto first = Get(manifest_);
  ASSERT_TRUE(first) << first.error().message();
  fs::path image = base::PathFromUTF8(*first);
  EXPECT_TRUE(fs::is_regular_file(image));
  fs::path session = image.parent_path();
  EXPECT_EQ(session.parent_path(), root_);
  EXPECT_NE(Log().find(" Korvale download directory: " + base::PathToUTF8(session) + "\n"), std::string::npos) << Log();
  EXPECT_EQ(Get(manifest_).value(), *first) << "the cached image is found and checked again";

  auto second = Get(Release("b", 4096));
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_FALSE(fs::exists(image)) << "the image of the other release was removed";
  EXPECT_TRUE(fs::is_regular_file(base::PathFromUTF8(*second)));
  // Close returns no error, removes the session folder and leaves the root in place.
  EXPECT_FALSE(cache_.Close());
  EXPECT_FALSE(fs::exists(session));
  EXPECT_TRUE(fs::exists(root_));
}

// The worker reads its image only from a local drive, so such a folder is refused before
// anything is downloaded, with the worker's own text.
TEST_F(SessionCacheTest, NetworkFolderIsRefusedBeforeDownloading) {
#ifndef _WIN32
  GTEST_SKIP() << "network shares are Windows paths";
#endif
  // Doubled separators in either direction and the long UNC form all count as elsewhere.
  for (const char* root :
       {"\\\\server\\share\\downloads", "//server/share/downloads", "\\\\?\\UNC\\server\\share\\downloads"}) {
    ::setenv("TARLUME_USB_DOWNLOAD_DIR", root, 1);
    auto r = Get(manifest_);
    ASSERT_FALSE(r) << root;
    EXPECT_EQ(r.error().message(), "the Korvale image must be a local file") << root;
  }
  // Every refusal happens before any fetch.
  EXPECT_EQ(fetches_, 0);
}

TEST_F(SessionCacheTest, RootMustBeAbsolute) {
  for (const char* root : {"relative/dir", "./dl", "~/dl"}) {
    ::setenv("TARLUME_USB_DOWNLOAD_DIR", root, 1);
    // Two calls per root show that a refusal is not remembered; "~/dl" is refused because "~" is
    // not expanded.
    for (int call = 0; call < 2; ++call) {
      auto r = Get(manifest_);
      ASSERT_FALSE(r) << root;
      EXPECT_EQ(r.error().message(), "TARLUME_USB_DOWNLOAD_DIR must be an absolute folder path");
    }
  }
  EXPECT_EQ(fetches_, 0);
  ::setenv("TARLUME_USB_DOWNLOAD_DIR", root_.c_str(), 1);
  EXPECT_TRUE(Get(manifest_)) << "a later call tries again";
}

TEST_F(SessionCacheTest, DefaultRootIsInTheUserCacheFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows takes the user cache folder from the known-folder API, not the environment";
#endif
  ::unsetenv("TARLUME_USB_DOWNLOAD_DIR");
  ::setenv("XDG_CACHE_HOME", (tmp_ / "xdg").c_str(), 1);
  auto path = Get(manifest_);
  ::unsetenv("XDG_CACHE_HOME");
  ASSERT_TRUE(path) << path.error().message();
  // The image sits in a session folder under downloads in the application's subfolder of
  // $XDG_CACHE_HOME.
  EXPECT_EQ(fs::path(*path).parent_path().parent_path(), tmp_ / "xdg" / "tarlume-usb-creator" / "downloads");
}

TEST_F(SessionCacheTest, RootThatCannotBeCreated) {
  // A regular file in the middle of the path makes creating the root fail, and the error names the
  // root.
  std::ofstream(tmp_ / "file") << "x";
  ::setenv("TARLUME_USB_DOWNLOAD_DIR", (tmp_ / "file" / "dl").c_str(), 1);
  auto r = Get(manifest_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("could not create the download cache in " +
                                              (tmp_ / "file" / "dl").string() + ": "))
      << r.error().message();
}

TEST_F(SessionCacheTest, FreeSpaceRule) {
  release::Manifest big = Release("c", 4096);
  // The error text shows 5,000,000,000 bytes as "5.00 GB" and kFreeSpaceMargin as 128 MiB.
  big.Size = 5'000'000'000;
  std::uint64_t free = 0;
  cache_.SetFreeSpace([&free](const std::string&) -> base::Result<std::uint64_t> { return free; });
  // This fetch writes nothing and only returns a path, so no 5 GB file is ever needed on disk.
  cache_.SetFetch([this](const base::Context&, const release::Manifest&, const std::string& folder,
                         const release::Progress&) -> base::Result<std::string> {
    ++fetches_;
    return folder + "/korvale-big.iso";
  });

  // One byte short of size plus margin fails before any fetch, yet the session folder has already
  // been made.
  free = 5'000'000'000 + release::kFreeSpaceMargin - 1;
  auto short_by_one = Get(big);
  ASSERT_FALSE(short_by_one);
  std::string folder = Sessions().at(0).string();
  EXPECT_EQ(short_by_one.error().message(),
            "not enough free disk space in " + folder +
                "; the Korvale download needs 5.00 GB plus 128 MiB of free space. Free up space or set "
                "TARLUME_USB_DOWNLOAD_DIR to a folder on a larger disk");
  EXPECT_EQ(fetches_, 0);

  // Exactly size plus margin is enough to fetch.
  free = 5'000'000'000 + release::kFreeSpaceMargin;
  EXPECT_TRUE(Get(big));
  EXPECT_EQ(fetches_, 1);

  base::Error cause = base::Error::New("statvfs failed");
  // A failing measurement is wrapped with the folder's name and still matches its cause.
  cache_.SetFreeSpace([&cause](const std::string&) -> base::Result<std::uint64_t> { return base::Fail(cause); });
  auto broken = Get(Release("d", 4096));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "could not check free space in " + folder + ": statvfs failed");
  EXPECT_TRUE(base::Is(broken.error(), cause));
  EXPECT_EQ(Sessions().size(), 1u) << "the folder is kept";
}

TEST_F(SessionCacheTest, FetchFailureIsReturnedUnchanged) {
  // The fetch error comes back as the same error, not wrapped.
  fetch_error_ = base::Error::New("image download returned HTTP 404");
  auto r = Get(manifest_);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().SameAs(fetch_error_));
  fetch_error_ = {};
  auto again = Get(manifest_);
  ASSERT_TRUE(again);
  // The failure recorded nothing, so the next call fetches again into the same session folder.
  EXPECT_EQ(fetches_, 2) << "nothing was recorded by the failure";
  EXPECT_EQ(Sessions().size(), 1u);
}

TEST_F(SessionCacheTest, Close) {
  // Closing an unused cache creates and removes nothing, and every later Get on it fails.
  EXPECT_FALSE(cache_.Close()) << "nothing to remove";
  auto r = Get(manifest_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the download session has closed");
  EXPECT_FALSE(fs::exists(root_));

  release::SessionCache used;
  used.SetFetch([](const base::Context&, const release::Manifest&, const std::string& folder,
                   const release::Progress&) -> base::Result<std::string> {
    std::ofstream(folder + "/korvale-1.iso") << "x";
    return folder + "/korvale-1.iso";
  });
  // An empty progress callback is accepted.
  auto path = used.Get(base::Context::Background(), manifest_, {}).value();
  EXPECT_FALSE(used.Close());
  EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
  EXPECT_TRUE(fs::exists(root_)) << "only the session folder goes";
  EXPECT_FALSE(used.Close()) << "a folder already gone is no error";
}

// The temp folder must report nonzero free space, and a missing folder must fail.
TEST(AvailableSpace, MeasuresAndFails) {
  auto free = release::AvailableSpace(fs::temp_directory_path().string());
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  EXPECT_FALSE(release::AvailableSpace("/nonexistent/tarlume/folder"));
}

}  // namespace
