/*
 * Tests that release::CheckFile accepts a file whose size and SHA-256 match a manifest and leaves
 * it rewound, that it refuses files whose size, type or bytes differ, and that it stops on a
 * cancelled context. Each test gets a fresh temporary folder with a random hex name, holding
 * image.iso. SetUp fills the manifest from that file's size and lower-case hex digest.
 */
#include "release/check_file.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/crypto.h"

namespace {

namespace fs = std::filesystem;

class CheckFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tarlume-checkfile-" + base::HexLower(base::RandomBytes(8).value()));
    fs::create_directories(dir_);
    // Three full stream chunks plus 4096 bytes, so the check has to cross chunk boundaries and
    // read a partial last chunk.
    data_.resize(3 * release::kStreamChunkSize + 4096);
    // Deterministic, non-constant content, so a one-byte change or truncation alters the digest.
    for (std::size_t i = 0; i < data_.size(); ++i) data_[i] = static_cast<char>(i * 31 + 7);
    Write("image.iso", data_);
    manifest_.Size = static_cast<std::int64_t>(data_.size());
    manifest_.SHA256 = base::HexLower(base::Sha256Of(base::AsBytes(data_)));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::unique_ptr<base::File> Open(const std::string& path) { return base::OpenFile(path).value(); }

  fs::path dir_;
  std::string data_;
  release::Manifest manifest_;
};

TEST_F(CheckFileTest, GoodFileEndsRewound) {
  auto f = Open((dir_ / "image.iso").string());
  std::uint8_t byte = 0;
  // Reading one byte first moves the position off zero, so the read after CheckFile shows it
  // rewound the file.
  ASSERT_TRUE(f->Read({&byte, 1}));
  EXPECT_FALSE(release::CheckFile(base::Context::Background(), *f, manifest_));
  ASSERT_EQ(f->Read({&byte, 1}).value(), 1u);
  EXPECT_EQ(static_cast<char>(byte), data_[0]);
}

TEST_F(CheckFileTest, Refusals) {
  // Each case swaps in only a path or a digest, while the manifest size stays that of data_.
  struct Case {
    const char* name;
    std::string path;
    std::string sha;
    std::string want;
  } cases[] = {
      {"one byte longer", Write("long.iso", data_ + "x"), manifest_.SHA256, "image file size or type changed"},
      {"one byte shorter", Write("short.iso", data_.substr(1)), manifest_.SHA256, "image file size or type changed"},
      {"a folder", dir_.string(), manifest_.SHA256, "image file size or type changed"},
      {"changed byte", Write("changed.iso", std::string(data_).replace(5, 1, "?")), manifest_.SHA256,
       "image file checksum changed"},
      {"upper-case digest", (dir_ / "image.iso").string(),
       [&] {
         // An upper-case copy of the correct digest, which the expected error shows is compared as
         // case-sensitive hex text.
         std::string s = manifest_.SHA256;
         for (char& c : s) c = static_cast<char>(std::toupper(c));
         return s;
       }(),
       "image file checksum changed"},
  };
  for (const auto& c : cases) {
    // Copies the fixture manifest so one case's digest cannot carry over into the next.
    auto m = manifest_;
    m.SHA256 = c.sha;
    auto f = Open(c.path);
    base::Error err = release::CheckFile(base::Context::Background(), *f, m);
    EXPECT_EQ(err.message(), c.want) << c.name;
  }
}

TEST_F(CheckFileTest, CancelledContext) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  auto f = Open((dir_ / "image.iso").string());
  // The context is cancelled before the call, so the test expects ErrCanceled rather than any size
  // or checksum verdict.
  EXPECT_TRUE(base::Is(release::CheckFile(ctx, *f, manifest_), base::ErrCanceled));
}

}  // namespace
