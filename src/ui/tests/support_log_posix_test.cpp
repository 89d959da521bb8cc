// The support log's folders and file are private by their modes here; on Windows the
// folder inherits the user profile's access list instead.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/path.h"
#include "ui/support_log.h"
#include "ui/tests/support_log_fixture.h"

namespace ui {
namespace {

unsigned modeOf(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST_F(SupportLogTest, PrivateFoldersAndAnOwnerOnlyFile) {
  ASSERT_TRUE(supportLog::Open(base::PathToUTF8(cache)));
  struct Case {
    std::filesystem::path path;
    unsigned mode;
  } cases[] = {
      {root / base::PathFromUTF8(kUserName), 0700u},
      {cache, 0700u},
      {cache / "tarlume-usb-creator", 0700u},
      {cache / "tarlume-usb-creator" / "support.log", 0600u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(modeOf(c.path), c.mode);
  }
}

}  // namespace
}  // namespace ui
