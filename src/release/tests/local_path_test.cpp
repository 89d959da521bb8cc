/*
 * Checks IsLocalDrivePath against a table of Windows-style paths. Only a drive letter, a colon, a
 * separator and a file name pass. Relative, drive-relative, rooted, UNC, long-prefix and
 * device-namespace forms are refused, as are a bare drive root and a stream suffix after the file
 * name.
 */
#include "release/local.h"

#include <gtest/gtest.h>

#include <string>

namespace release {
namespace {

TEST(LocalDrivePath, OnlyFullDrivePathsWithoutStreams) {
  struct Case {
    const char* name;
    std::string path;
    bool ok;
  } cases[] = {
      {"full path", "C:\\Users\\a\\korvale.iso", true},
      {"forward slashes", "d:/cache/korvale.iso", true},
      {"alternate data stream", "C:\\cache\\korvale.iso:hidden", false},
      {"default stream by name", "C:\\cache\\korvale.iso::$DATA", false},
      {"relative", "korvale.iso", false},
      {"relative with folders", "cache\\korvale.iso", false},
      {"relative to the drive's current folder", "C:korvale.iso", false},
      {"rooted without a drive", "\\cache\\korvale.iso", false},
      {"UNC", "\\\\server\\share\\korvale.iso", false},
      {"UNC with forward slashes", "//server/share/korvale.iso", false},
      {"long path prefix", "\\\\?\\C:\\cache\\korvale.iso", false},
      {"long UNC prefix", "\\\\?\\UNC\\server\\share\\korvale.iso", false},
      {"device namespace", "\\\\.\\C:\\cache\\korvale.iso", false},
      {"raw disk", "\\\\.\\PhysicalDrive0", false},
      {"pipe", "\\\\.\\pipe\\tarlume", false},
      {"drive root only", "C:\\", false},
      {"digit for a drive letter", "1:\\korvale.iso", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    // A failure prints the case name and the path, so each bad row is named and the loop still
    // runs the rest.
    EXPECT_EQ(IsLocalDrivePath(c.path), c.ok) << c.name << ": " << c.path;
  }
}

}  // namespace
}  // namespace release
