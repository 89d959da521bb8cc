// Links the release variant: no environment variable may change a setting there.
#include "config/config.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// The settings read before the variables are set must come back unchanged afterwards, because the
// release variant's Setting returns the built-in value without reading the environment.
TEST(ReleaseVariant, IgnoresTestVariables) {
  std::string stable = config::StableURL();
  std::string host = config::ImageHost();
  std::string key = config::ReleasePublicKey();
  ::setenv("TARLUME_TEST_STABLE_URL", "https://127.0.0.1/s.json", 1);
  ::setenv("TARLUME_TEST_TESTING_URL", "https://127.0.0.1/t.json", 1);
  ::setenv("TARLUME_TEST_IMAGE_HOST", "127.0.0.1", 1);
  ::setenv("TARLUME_TEST_RELEASE_PUBLIC_KEY", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", 1);
  ::setenv("TARLUME_TEST_CA_FILE", "/tmp/ca.pem", 1);
  ::setenv("TARLUME_TEST_PRACTICE_CHECK_PAUSE_MS", "900", 1);
  EXPECT_EQ(config::StableURL(), stable);
  EXPECT_EQ(config::ImageHost(), host);
  EXPECT_EQ(config::ReleasePublicKey(), key);
  // The built-in CA file setting is empty, so it stays empty despite the variable.
  EXPECT_EQ(config::ExtraCAFile(), "");
  // The 900 from the environment is ignored, and the 120 passed in comes back.
  EXPECT_EQ(config::PracticeCheckPause(std::chrono::milliseconds(120)), std::chrono::milliseconds(120));
}

TEST(ReleaseVariant, DefaultBuildHasNoKey) {
  // Key then fails either on decoding or on the 32-byte length check.
  if (!config::ReleasePublicKey().empty()) GTEST_SKIP() << "built with a release key";
  auto key = config::Key();
  ASSERT_FALSE(key);
  EXPECT_TRUE(base::Is(key.error(), config::ErrNotConfigured));
}

}  // namespace
