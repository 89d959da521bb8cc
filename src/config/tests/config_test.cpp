/*
 * Exercises the test-hook variant of the settings: exact-name channel labels and endpoints, key
 * decoding that rejects malformed values, and environment overrides of URLs, host, CA file and the
 * practice pause. The environment is process-wide, so a variable set by one test stays visible to
 * later tests in the same process unless unset.
 */
#include "config/config.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Case and spacing variants fall through to Production because only an exact match is Staging.
TEST(ChannelLabel, OnlyExactTestingIsStaging) {
  struct Case {
    const char* channel;
    const char* label;
  } cases[] = {
      {"testing", "Staging"},    {"stable", "Production"},  {"", "Production"},
      {"Testing", "Production"}, {"TESTING", "Production"}, {"nightly", "Production"},
  };
  // The channel is streamed on failure so that the failing case is named.
  for (const auto& c : cases) EXPECT_EQ(config::ChannelLabel(c.channel), c.label) << c.channel;
}

// Endpoints are compared with the accessors, so they follow any environment override.
TEST(ReleaseEndpoint, KnowsExactlyTwoChannels) {
  EXPECT_EQ(config::ReleaseEndpoint("stable").value(), config::StableURL());
  EXPECT_EQ(config::ReleaseEndpoint("testing").value(), config::TestingURL());
  // A capitalised, empty, trailing-space or unknown name fails with ErrUnknownChannel's message.
  for (const char* name : {"Stable", "", "testing ", "beta"}) {
    auto url = config::ReleaseEndpoint(name);
    ASSERT_FALSE(url) << name;
    EXPECT_EQ(url.error().message(), "unknown Korvale release channel");
  }
}

// A freshly generated key pair must come back byte for byte after the base64 round trip.
TEST(Key, DecodesOnEveryCallAndRefusesBadKeys) {
  auto pair = base::Ed25519Generate().value();
  std::string good = base::Base64Encode(pair.public_key);
  ::setenv("TARLUME_TEST_RELEASE_PUBLIC_KEY", good.c_str(), 1);
  // Key reads the variable on this very call, so no restart or cache reset is needed.
  EXPECT_EQ(config::Key().value(), pair.public_key);

  const char* bad[] = {
      "AAAA",                                         // 3 bytes
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",  // 43 characters, padding missing
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",  // 64 bytes
      "*AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",  // outside the alphabet
  };
  // Each value fails, whether on decoding or on length, with the not-configured message.
  for (const char* value : bad) {
    ::setenv("TARLUME_TEST_RELEASE_PUBLIC_KEY", value, 1);
    auto key = config::Key();
    ASSERT_FALSE(key) << value;
    EXPECT_EQ(key.error().message(),
              "Korvale releases are not configured in this build. Contact Tarlume for an official release");
  }
  ::unsetenv("TARLUME_TEST_RELEASE_PUBLIC_KEY");
}

// Passes only in the test-hook build, where Setting consults the environment.
TEST(TestHooks, EnvironmentReplacesSettings) {
  ::setenv("TARLUME_TEST_STABLE_URL", "https://127.0.0.1/s.json", 1);
  ::setenv("TARLUME_TEST_IMAGE_HOST", "127.0.0.1", 1);
  ::setenv("TARLUME_TEST_CA_FILE", "/tmp/ca.pem", 1);
  EXPECT_EQ(config::StableURL(), "https://127.0.0.1/s.json");
  EXPECT_EQ(config::ImageHost(), "127.0.0.1");
  EXPECT_EQ(config::ExtraCAFile(), "/tmp/ca.pem");
}

TEST(TestHooks, EnvironmentPacesThePracticeDrive) {
  using std::chrono::milliseconds;
  ::setenv("TARLUME_TEST_PRACTICE_CHECK_PAUSE_MS", "900", 1);
  EXPECT_EQ(config::PracticeCheckPause(milliseconds(120)), milliseconds(900));
  ::setenv("TARLUME_TEST_PRACTICE_CHECK_PAUSE_MS", "0.9", 1);
  // A fractional value is not a whole number, so the built-in 120 is kept.
  EXPECT_EQ(config::PracticeCheckPause(milliseconds(120)), milliseconds(120));
  ::unsetenv("TARLUME_TEST_PRACTICE_CHECK_PAUSE_MS");
  // With the variable gone, Setting returns an empty string, which does not parse, again giving
  // 120.
  EXPECT_EQ(config::PracticeCheckPause(milliseconds(120)), milliseconds(120));
}

}  // namespace
