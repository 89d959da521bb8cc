/*
 * Tests the file layer: WriteFull and ReadFull loop over short transfers, and an exclusive create
 * refuses an existing file. The test also checks that the handle and the path give the same
 * identity, that a second Close is an error and that removing a missing file fails. TrickleFile
 * stands in for a device that moves data in small pieces.
 */
#include "base/file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>

namespace base {
namespace {

// Moves at most `step` bytes per call and then reports zero, like a failing device.
class TrickleFile : public File {
 public:
  TrickleFile(std::size_t step, std::size_t limit) : step_(step), limit_(limit) {}
  Result<std::size_t> Read(std::span<std::uint8_t> buf) override { return Move(buf.size()); }
  Result<std::size_t> Write(std::span<const std::uint8_t> buf) override { return Move(buf.size()); }
  Error SeekStart() override { return {}; }
  Result<FileIdentity> Stat() override { return FileIdentity{}; }
  Error Sync() override { return {}; }
  Error Close() override { return {}; }
  std::size_t moved = 0;
  int calls = 0;

 private:
  // Each call moves min(want, step_, limit_ - moved) bytes; once limit_ is reached every call
  // returns 0.
  std::size_t Move(std::size_t want) {
    ++calls;
    std::size_t n = std::min({want, step_, limit_ - moved});
    moved += n;
    return n;
  }
  std::size_t step_, limit_;
};

TEST(FileTest, FullTransfersLoopOverShortOnes) {
  std::vector<std::uint8_t> buf(10);
  TrickleFile whole(3, 100);
  // With step 3 and limit 100, a 10-byte write asks for 10, 7, 4 and 1 bytes and gets 3, 3, 3 and
  // 1, which is four calls.
  EXPECT_FALSE(WriteFull(whole, buf));
  EXPECT_EQ(whole.moved, 10u);
  EXPECT_EQ(whole.calls, 4);

  TrickleFile stuck(3, 7);
  // With limit 7 the calls give 3, 3 and 1, then 0 with three bytes left, which WriteFull reports
  // as a short write.
  EXPECT_TRUE(Is(WriteFull(stuck, buf), ErrShortWrite));
  // stuck is already at its limit, so this second write gets 0 on its first call and fails the
  // same way.
  EXPECT_EQ(WriteFull(stuck, buf).message(), "short write");
  TrickleFile early(4, 7);
  // Reads of 4 and then 3 bytes, followed by 0, leave 3 of 10 bytes unread; that is reported as an
  // unexpected EOF.
  EXPECT_EQ(ReadFull(early, buf).message(), "unexpected EOF");
}

TEST(FileTest, CreateExclusiveIdentityAndSingleClose) {
  // The process id in the folder name keeps concurrent test runs apart.
  auto dir = std::filesystem::temp_directory_path() / ("tarlume-file-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "a").string();
  auto f = OpenFile(path, {.read = true, .write = true, .create_exclusive = true});
  ASSERT_TRUE(f) << f.error().message();
  // The file now exists, so a second exclusive create must fail.
  EXPECT_FALSE(OpenFile(path, {.read = true, .write = true, .create_exclusive = true}));
  std::uint8_t data[] = {1, 2, 3};
  ASSERT_FALSE(WriteFull(**f, data));
  auto id = (*f)->Stat();
  auto by_path = StatPath(path);
  ASSERT_TRUE(id && by_path);
  // Stat on the open handle and StatPath on the name must report the same identity.
  EXPECT_EQ(*id, *by_path);
  EXPECT_TRUE(id->regular);
  EXPECT_EQ(id->size, 3);
#ifndef _WIN32  // Windows has no mode bits; the owner-only ACL has its own test there
  // The check is that the created file allows only owner read and write, even though owner_only is
  // not set.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  EXPECT_FALSE((*f)->Close());
  // The first Close succeeds; a second one reports ErrFileClosed instead of closing again.
  EXPECT_TRUE(Is((*f)->Close(), ErrFileClosed));
  EXPECT_FALSE(RemoveFile(path));
  // The file is already gone, so RemoveFile returns an error.
  EXPECT_TRUE(RemoveFile(path));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace base
