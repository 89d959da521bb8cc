/*
 * Exercises the mock back end, which backs its drive with a private temporary file. Each test gets
 * a fresh mock from NewMock and disposes it afterwards, unless the test has disposed and reset it
 * itself. The tests check that Discover hands out independent copies of one fixed record, and that
 * Prepare, Open and CheckHandle reject a record whose identity or Known flag differs. They also
 * check that CheckHandle accepts only an open handle to the very file the mock created, and that
 * writes land in that file.
 */
#include "device/mock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "base/crypto.h"

namespace device {
namespace {

namespace fs = std::filesystem;

class MockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = NewMock(std::chrono::milliseconds(0));
    ASSERT_TRUE(made) << made.error().message();
    mock = *made;
  }
  void TearDown() override {
    // Dispose's result is ignored here; a test that disposed the mock itself resets it so this is
    // skipped.
    if (mock) (void)mock->Dispose();
  }
  std::shared_ptr<Mock> mock;
  base::Context ctx = base::Context::Background();
};

TEST_F(MockTest, NewMockMakesAnEmptyPrivateFile) {
  fs::path disk = mock->Disk();
  EXPECT_EQ(disk.parent_path() / "", fs::temp_directory_path() / "");  // Windows ends it with a separator
  EXPECT_TRUE(disk.filename().string().starts_with(kSimulatedDrivePrefix));
  auto st = base::StatPath(mock->Disk());
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(st->regular);
  EXPECT_EQ(st->size, 0);
#ifndef _WIN32  // Windows has no mode bits
  // Only the owner may read and write the drive file.
  EXPECT_EQ(fs::status(disk).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif

  // A second mock gets its own file, and disposing it right away reports no error.
  auto other = NewMock(std::chrono::milliseconds(0));
  ASSERT_TRUE(other);
  EXPECT_NE((*other)->Disk(), mock->Disk());
  EXPECT_FALSE((*other)->Dispose());
}

TEST_F(MockTest, DiscoverReturnsItsOwnCopyOfTheFixedRecord) {
  auto first = mock->Discover(ctx);
  auto second = mock->Discover(ctx);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(*first, *second);
  const safety::Device& d = first->front();
  EXPECT_EQ(d.Path, "mock://usb");
  EXPECT_EQ(d.Name, "Practice USB");
  EXPECT_EQ(d.Manufacturer, "Simulated drive");
  EXPECT_EQ(d.Serial, "DEMO-001");
  EXPECT_EQ(d.Identity, "mock-attachment-1");
  EXPECT_EQ(d.Capacity, 8589934592);
  EXPECT_TRUE(d.USB && d.Physical && d.Known);
  EXPECT_FALSE(d.ReadOnly || d.System);
  EXPECT_FALSE(safety::Validate(d, 0));

  (*first)[0].Identity = "changed";
  first->push_back(d);
  auto third = mock->Discover(ctx);
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, *second);
}

TEST_F(MockTest, DiscoverEndsWithTheContextError) {
  auto [cancelled, cancel] = base::WithCancel(ctx);
  cancel();
  auto list = mock->Discover(cancelled);
  ASSERT_FALSE(list);
  EXPECT_TRUE(base::Is(list.error(), base::ErrCanceled));
}

TEST_F(MockTest, PrepareOpenAndCheckHandleMatchTheRecord) {
  struct Case {
    const char* name;
    std::function<void(safety::Device&)> change;
    const char* want;  // nullptr: accepted
  } cases[] = {
      {"discovered record", [](safety::Device&) {}, nullptr},
      {"other identity", [](safety::Device& d) { d.Identity = "mock-attachment-2"; },
       "the USB drive changed or was reconnected; select it again"},
      {"not known", [](safety::Device& d) { d.Known = false; },
       "the drive's identity or system status could not be confirmed"},
  };
  // One handle, opened with the stored record, is checked against every case's record, so
  // CheckHandle compares the record as well as the file.
  auto file = mock->Open(ctx, Mock::Record());
  ASSERT_TRUE(file) << file.error().message();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = mock->Discover(ctx);
    ASSERT_TRUE(list);
    safety::Device d = list->front();
    c.change(d);
    base::Error prepared = mock->Prepare(ctx, d);
    auto opened = mock->Open(ctx, d);
    base::Error checked = mock->CheckHandle(**file, d);
    if (!c.want) {
      EXPECT_FALSE(prepared) << prepared.message();
      EXPECT_TRUE(opened);
      EXPECT_FALSE(checked) << checked.message();
    } else {
      EXPECT_EQ(prepared.message(), c.want);
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().message(), c.want);
      EXPECT_EQ(checked.message(), c.want);
    }
  }
}

TEST_F(MockTest, WritesReachTheFileAndFlushSyncs) {
  auto file = mock->Open(ctx, Mock::Record());
  ASSERT_TRUE(file);
  std::string text = "practice bytes";
  ASSERT_FALSE(base::WriteFull(**file, base::AsBytes(text)));
  // Flush syncs the write, and the file then holds exactly those bytes.
  EXPECT_FALSE(mock->Flush(**file));
  EXPECT_EQ(fs::file_size(mock->Disk()), text.size());
  // Opening again must not truncate what the engine wrote.
  auto again = mock->Open(ctx, Mock::Record());
  ASSERT_TRUE(again);
  EXPECT_EQ(fs::file_size(mock->Disk()), text.size());
}

TEST_F(MockTest, CheckHandleComparesFileIdentityNotName) {
  // The process ID in the folder name keeps concurrent test processes apart.
  fs::path other_dir = fs::temp_directory_path() / ("tarlume-mock-test-" + std::to_string(::getpid()));
  fs::create_directories(other_dir);
  fs::path copy = other_dir / fs::path(mock->Disk()).filename();
  // A copy with the same name and bytes is still a different file, and is rejected.
  fs::copy_file(mock->Disk(), copy);
  auto copy_file = base::OpenFile(copy.string(), {.read = true, .write = true});
  ASSERT_TRUE(copy_file);
  EXPECT_EQ(mock->CheckHandle(**copy_file, Mock::Record()).message(), "mock rejected a non-test file");

#ifndef _WIN32  // Windows refuses to replace a file that is open
  // Same name, other file: the drive file replaced behind the open handle.
  auto original = mock->Open(ctx, Mock::Record());
  ASSERT_TRUE(original);
  // The rename replaces the drive file behind the still-open original handle.
  fs::rename(copy, mock->Disk());
  EXPECT_EQ(mock->CheckHandle(**original, Mock::Record()).message(), "mock rejected a non-test file");
#endif

  // A handle to a directory is rejected as well.
  auto dir = base::OpenFile(other_dir.string());
  ASSERT_TRUE(dir);
  EXPECT_EQ(mock->CheckHandle(**dir, Mock::Record()).message(), "mock rejected a non-test file");
  // Windows removes no folder while files in it are open.
  EXPECT_FALSE((*copy_file)->Close());
  EXPECT_FALSE((*dir)->Close());
  fs::remove_all(other_dir);
}

TEST_F(MockTest, CheckHandleFailsOnAClosedFile) {
  auto file = mock->Open(ctx, Mock::Record());
  ASSERT_TRUE(file);
  ASSERT_FALSE((*file)->Close());
  // A closed handle fails with ErrFileClosed instead of the rejection text.
  EXPECT_TRUE(base::Is(mock->CheckHandle(**file, Mock::Record()), base::ErrFileClosed));
}

TEST_F(MockTest, AfterDisposeOpenAndCheckHandleFail) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine and older Windows keep a removed file's name until its last handle closes";
#endif
  auto file = mock->Open(ctx, Mock::Record());
  ASSERT_TRUE(file);
  ASSERT_FALSE(mock->Dispose());
  EXPECT_FALSE(fs::exists(mock->Disk()));

  // After Dispose, Open fails with the system's missing-file text, and CheckHandle fails from stat
  // on the drive path.
  auto reopened = mock->Open(ctx, Mock::Record());
  ASSERT_FALSE(reopened);
  EXPECT_NE(reopened.error().message().find("No such file or directory"), std::string::npos)
      << reopened.error().message();
  base::Error checked = mock->CheckHandle(**file, Mock::Record());
  EXPECT_NE(checked.message().find("stat " + mock->Disk()), std::string::npos) << checked.message();
  // A second Dispose reports an error, and the reset keeps TearDown from disposing once more.
  EXPECT_TRUE(mock->Dispose());  // already gone
  mock.reset();
}

TEST_F(MockTest, ReleaseAndCloseNeverFail) {
  // Release and Close succeed before any Prepare, after it, and when called repeatedly.
  EXPECT_FALSE(mock->Release(ctx, Mock::Record()));
  EXPECT_FALSE(mock->Close());
  EXPECT_FALSE(mock->Prepare(ctx, Mock::Record()));
  EXPECT_FALSE(mock->Release(ctx, Mock::Record()));
  EXPECT_FALSE(mock->Close());
  EXPECT_FALSE(mock->Close());
}

}  // namespace
}  // namespace device
