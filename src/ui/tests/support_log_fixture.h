// A cache folder for the support log's tests, inside a temporary folder of the test's own
// and under a user's name beyond ASCII, as "C:\Users\José 日本\AppData\Local" is.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/crypto.h"
#include "base/path.h"

namespace ui {

inline constexpr const char* kUserName = "José 日本";

class SupportLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() /
           ("tarlume-support-log-" + base::HexLower(base::RandomBytes(8).value()));
    std::filesystem::create_directories(root);
    cache = root / base::PathFromUTF8(kUserName) / "cache";
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::filesystem::path root, cache;
};

}  // namespace ui
