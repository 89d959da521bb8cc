/*
 * Resolves the build's release settings from compile-time values, letting a non-empty environment
 * variable replace one only in the test-hook build. Every accessor reads again on each call, so
 * Key decodes the base64 key and checks its length each time, and ReleaseEndpoint maps exactly two
 * channel names to their URLs.
 */
#include "config/config.h"

#include "base/number.h"
#include "base/process_text.h"

namespace config {

const base::Error ErrNotConfigured =
    base::Error::New("Korvale releases are not configured in this build. Contact Tarlume for an official release");
const base::Error ErrUnknownChannel = base::Error::New("unknown Korvale release channel");

namespace {

// Only the test-hook variant of this library may let the environment replace a setting.
std::string Setting([[maybe_unused]] const char* test_variable, const char* built_in) {
#ifdef TARLUME_TEST_HOOKS
  // An empty variable counts as unset, so the built-in value stays.
  if (auto v = base::GetEnv(test_variable); v && !v->empty()) return *v;
#endif
  return built_in;
}

}  // namespace

std::string StableURL() { return Setting("TARLUME_TEST_STABLE_URL", TARLUME_STABLE_URL); }
std::string TestingURL() { return Setting("TARLUME_TEST_TESTING_URL", TARLUME_TESTING_URL); }
std::string ImageHost() { return Setting("TARLUME_TEST_IMAGE_HOST", TARLUME_IMAGE_HOST); }
std::string ReleasePublicKey() { return Setting("TARLUME_TEST_RELEASE_PUBLIC_KEY", TARLUME_RELEASE_PUBLIC_KEY); }
std::string ExtraCAFile() { return Setting("TARLUME_TEST_CA_FILE", ""); }

std::chrono::milliseconds PracticeCheckPause(std::chrono::milliseconds built_in) {
  // Anything that is not a whole number, such as "0.9", or an absent setting gives back built_in.
  auto ms = base::ParseWhole<unsigned>(Setting("TARLUME_TEST_PRACTICE_CHECK_PAUSE_MS", ""));
  return ms ? std::chrono::milliseconds(*ms) : built_in;
}

base::Result<base::Bytes> Key() {
  auto key = base::Base64Decode(ReleasePublicKey());
  // Bad base64 and a wrong decoded length both report as not configured.
  if (!key || key->size() != 32) return base::Fail(ErrNotConfigured);
  return std::move(*key);
}

// Case-sensitive whole-string comparison: "Testing" or "testing " label as Production.
std::string ChannelLabel(std::string_view channel) { return channel == kChannelTesting ? "Staging" : "Production"; }

base::Result<std::string> ReleaseEndpoint(std::string_view channel) {
  if (channel == kChannelStable) return StableURL();
  if (channel == kChannelTesting) return TestingURL();
  return base::Fail(ErrUnknownChannel);
}

}  // namespace config
