/*
 * Tests the release codec: RFC 3339 parsing and formatting, manifest JSON encoding, and envelope
 * decoding. The manifest test also signs the encoded manifest, verifies it back and round-trips
 * the envelope through encode and decode, which ties the codec to the signing functions in
 * release/verify.h.
 */
#include "release/codec.h"

#include <gtest/gtest.h>

#include "release/verify.h"

namespace {

using namespace std::chrono;

// Each case gives input text, the expected nanoseconds since the Unix epoch and the canonical
// output. Offsets fold into Z, and a lower-case t and z are accepted. Fraction digits beyond nine
// are cut, not rounded, so .1234567899 keeps 123456789. Trailing zeros are dropped from the
// printed fraction. The pre-epoch case gives a negative count.
TEST(RFC3339, ParseAndFormat) {
  struct Case {
    const char* text;
    std::int64_t unix_nanos;
    const char* formatted;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0, "1970-01-01T00:00:00Z"},
      {"2026-06-01T12:30:45.5Z", 1780317045'500000000LL, "2026-06-01T12:30:45.5Z"},
      {"2026-06-01T14:30:45.5+02:00", 1780317045'500000000LL, "2026-06-01T12:30:45.5Z"},
      {"2026-06-01t12:30:45.000000001z", 1780317045'000000001LL, "2026-06-01T12:30:45.000000001Z"},
      {"2026-06-01T12:30:45.1234567899Z", 1780317045'123456789LL, "2026-06-01T12:30:45.123456789Z"},
      {"1969-12-31T23:59:59.5Z", -500000000LL, "1969-12-31T23:59:59.5Z"},
  };
  for (const auto& c : cases) {
    auto t = release::ParseRFC3339(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.error().message();
    EXPECT_EQ(t->time_since_epoch().count(), c.unix_nanos) << c.text;
    EXPECT_EQ(release::FormatRFC3339(*t), c.formatted);
  }
  // The test expects the largest and smallest four-digit years to map to Time::max and Time::min.
  EXPECT_EQ(release::ParseRFC3339("9999-12-31T23:59:59Z").value(), release::Time::max());
  EXPECT_EQ(release::ParseRFC3339("0001-01-01T00:00:00Z").value(), release::Time::min());
  // Refused: no time or no zone, hour 24, minute or second 60, 29 February in a non-leap year, an
  // empty fraction, an offset without a colon, a trailing space and a one-digit month.
  for (const char* bad : {"", "2026-06-01", "2026-06-01T12:30:45", "2026-06-01T24:00:00Z", "2026-06-01T12:60:00Z",
                          "2026-06-01T12:30:60Z", "2026-02-29T00:00:00Z", "2026-06-01T12:30:45.Z",
                          "2026-06-01T12:30:45+0200", "2026-06-01T12:30:45Z ", "2026-6-01T12:30:45Z"}) {
    EXPECT_FALSE(release::ParseRFC3339(bad)) << bad;
  }
}

TEST(EncodeManifest, TableOrderLowerCaseDigestAndRoundTrip) {
  release::Manifest m;
  m.Version = "2026.06";
  m.Channel = "stable";
  m.URL = "https://images.example.test/k.iso";
  m.Size = 4096;
  // The digest goes in upper-case, and the expected text shows it lower-cased, with keys in a
  // fixed order rather than alphabetical.
  m.SHA256 = std::string(64, 'B');
  m.Expires = release::Time(seconds(1780317045));
  m.RawWritable = true;
  m.Architectures = {"x86_64"};
  m.BootModes = {"uefi"};
  std::string text = release::EncodeManifest(m);
  EXPECT_EQ(text,
            "{\"version\":\"2026.06\",\"channel\":\"stable\",\"url\":\"https://images.example.test/k.iso\","
            "\"size\":4096,\"sha256\":\"" +
                std::string(64, 'b') +
                "\",\"expires\":\"2026-06-01T12:30:45Z\",\"raw_writable\":true,"
                "\"architectures\":[\"x86_64\"],\"boot_modes\":[\"uefi\"]}");

  auto keys = base::Ed25519Generate().value();
  auto env = release::Sign(m, keys.private_key).value();
  // Verify gets the URL's host and a check time before Expires, and the verified manifest must
  // keep the lower-cased digest and the same expiry.
  auto back = release::Verify(env, keys.public_key, "images.example.test", release::Time(seconds(1780000000)));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->SHA256, std::string(64, 'b'));
  EXPECT_EQ(back->Expires, m.Expires);

  auto decoded = release::DecodeEnvelope(release::EncodeEnvelope(env)).value();
  EXPECT_EQ(decoded, env);
}

TEST(DecodeEnvelope, LenientKeysStrictTypes) {
  // Unknown keys are ignored and a missing signature decodes as empty. A wrong value type or a
  // non-object top level is refused.
  auto e = release::DecodeEnvelope(R"({"payload":"cA==","other":5})").value();
  EXPECT_EQ(e.Payload, "cA==");
  EXPECT_EQ(e.Signature, "");
  EXPECT_FALSE(release::DecodeEnvelope(R"({"payload":5})"));
  EXPECT_FALSE(release::DecodeEnvelope(R"(["payload"])"));
  auto broken = release::DecodeEnvelope("{");
  ASSERT_FALSE(broken);
  // Malformed JSON yields an error whose message contains the parser's "parse error" text.
  EXPECT_NE(broken.error().message().find("parse error"), std::string::npos);
}

}  // namespace
