/*
 * Tests Verify, VerifyChannel and HTTPS end to end. Each test builds a manifest as JSON, signs its
 * bytes with a fresh Ed25519 key, and checks either the decoded Manifest or the exact error text.
 * VerifyPayload pins the approved host and the clock, so every rule case is judged the same way.
 * The cases also fix which failure wins when several apply. A broken payload comes before the
 * signature, architecture before boot mode, and release validity before the URL.
 */
#include "release/verify.h"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "release/codec.h"

namespace {

using nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char* kHost = "images.example.test";
// A fixed clock thirty days before the good manifest's expiry, so expiry cases compare against a
// known instant and not the real time.
const release::Time kNow = release::Time(std::chrono::sys_days(std::chrono::year(2026) / 6 / 1).time_since_epoch());

class VerifyTest : public ::testing::Test {
 protected:
  // A new key pair for every test, so no signature carries over between tests.
  void SetUp() override { keys_ = base::Ed25519Generate().value(); }

  // Every field is present with a passing value; cases change one or two keys. ordered_json keeps
  // insertion order, so dump() writes these keys in this order in compact form.
  // DecodingErrorsAreTheReadersOwn relies on that when it searches for text such as the closing
  // boot_modes list.
  static ordered_json GoodManifest() {
    return ordered_json{
        {"version", "2026.06"},
        {"channel", "stable"},
        {"url", "https://images.example.test/korvale/korvale-2026.06.iso"},
        {"size", 8192},
        {"sha256", std::string(64, 'a')},
        {"expires", "2026-07-01T00:00:00Z"},
        {"raw_writable", true},
        {"architectures", {"x86_64"}},
        {"boot_modes", {"uefi", "bios"}},
    };
  }

  // The Envelope holds the payload as base64, as the padding checks below show.
  release::Envelope Signed(const std::string& payload) const {
    return release::SignPayload(payload, keys_.private_key).value();
  }
  // Every rule case goes through here, so the host and clock are the same for all.
  base::Result<release::Manifest> VerifyPayload(const std::string& payload) const {
    return release::Verify(Signed(payload), keys_.public_key, kHost, kNow);
  }

  base::Ed25519KeyPair keys_;
};

TEST_F(VerifyTest, GoodManifestPassesWithEveryField) {
  auto m = VerifyPayload(GoodManifest().dump());
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->Version, "2026.06");
  EXPECT_EQ(m->Channel, "stable");
  EXPECT_EQ(m->URL, "https://images.example.test/korvale/korvale-2026.06.iso");
  EXPECT_EQ(m->Size, 8192);
  EXPECT_EQ(m->SHA256, std::string(64, 'a'));
  // The expiry text becomes a Time at that day's midnight UTC.
  EXPECT_EQ(m->Expires, release::Time(std::chrono::sys_days(std::chrono::year(2026) / 7 / 1).time_since_epoch()));
  EXPECT_TRUE(m->RawWritable);
  EXPECT_EQ(m->Architectures, std::vector<std::string>{"x86_64"});
  EXPECT_EQ(m->BootModes, (std::vector<std::string>{"uefi", "bios"}));
}

// Each case changes the good manifest; the result is either success or this exact text.
TEST_F(VerifyTest, ManifestRules) {
  // Size, digest, channel, version, expiry, raw_writable and empty lists all fail with this one
  // text. The size cases bracket the accepted range at 4096 and 68719476736 bytes, both included.
  // sha256 needs exactly 64 hex digits in either case. The channel must be "stable" or "testing"
  // exactly.
  const std::string unsuitable = "this release is expired, incomplete or unsuitable for USB installation";
  // Expiry must lie strictly after kNow: equal fails and one nanosecond later passes. Offsets are
  // applied, so 02:00 at +02:00 equals kNow and fails. raw_writable must be present and true.
  const std::string arch = "unknown release hardware architecture";
  const std::string boot = "unknown release boot mode";
  // The URL must be https on exactly the given host, spelled in the same case. A port is allowed
  // only as 443. Userinfo is refused even when empty, a fragment is refused, and a missing URL
  // fails.
  const std::string source = "the release URL is not an approved HTTPS source";
  struct Case {
    const char* name;
    std::function<void(ordered_json&)> change;
    std::string want;  // empty: passes
  } cases[] = {
      {"size 4096", [](auto& j) { j["size"] = 4096; }, ""},
      {"size 4095", [](auto& j) { j["size"] = 4095; }, unsuitable},
      {"size 0", [](auto& j) { j["size"] = 0; }, unsuitable},
      {"size -4096", [](auto& j) { j["size"] = -4096; }, unsuitable},
      {"size 64 GiB", [](auto& j) { j["size"] = 68719476736LL; }, ""},
      {"size 64 GiB + 4096", [](auto& j) { j["size"] = 68719476736LL + 4096; }, unsuitable},
      {"size missing", [](auto& j) { j.erase("size"); }, unsuitable},
      {"sha256 63 digits", [](auto& j) { j["sha256"] = std::string(63, 'a'); }, unsuitable},
      {"sha256 66 digits", [](auto& j) { j["sha256"] = std::string(66, 'a'); }, unsuitable},
      {"sha256 non-hex letter", [](auto& j) { j["sha256"] = std::string(63, 'a') + "g"; }, unsuitable},
      {"sha256 upper case", [](auto& j) { j["sha256"] = std::string(64, 'A'); }, ""},
      {"channel testing", [](auto& j) { j["channel"] = "testing"; }, ""},
      {"channel capitalised", [](auto& j) { j["channel"] = "Stable"; }, unsuitable},
      {"channel other", [](auto& j) { j["channel"] = "nightly"; }, unsuitable},
      {"version empty", [](auto& j) { j["version"] = ""; }, unsuitable},
      {"expires equals now", [](auto& j) { j["expires"] = "2026-06-01T00:00:00Z"; }, unsuitable},
      {"expires 1 ns after now", [](auto& j) { j["expires"] = "2026-06-01T00:00:00.000000001Z"; }, ""},
      {"expires past", [](auto& j) { j["expires"] = "2026-05-31T23:59:59.999Z"; }, unsuitable},
      {"expires by offset", [](auto& j) { j["expires"] = "2026-06-01T02:00:00+02:00"; }, unsuitable},
      {"expires far future", [](auto& j) { j["expires"] = "9999-12-31T23:59:59Z"; }, ""},
      {"expires missing", [](auto& j) { j.erase("expires"); }, unsuitable},
      {"raw_writable false", [](auto& j) { j["raw_writable"] = false; }, unsuitable},
      {"raw_writable missing", [](auto& j) { j.erase("raw_writable"); }, unsuitable},
      {"architectures empty", [](auto& j) { j["architectures"] = ordered_json::array(); }, unsuitable},
      {"architectures empty, boot bad",
       [](auto& j) {
         // An empty list next to an unknown boot mode still gives the general text, so emptiness
         // is judged before any name.
         j["architectures"] = ordered_json::array();
         j["boot_modes"] = {"floppy"};
       },
       unsuitable},
      {"architectures arm64 twice",
       [](auto& j) {
         // A repeated known architecture passes; duplicates are not refused.
         j["architectures"] = {"arm64", "arm64"};
       },
       ""},
      {"architectures other",
       [](auto& j) {
         // One unknown entry among known ones is enough, and the match is case-sensitive, as the
         // X86_64 case shows.
         j["architectures"] = {"x86_64", "riscv64"};
       },
       arch},
      {"architectures case", [](auto& j) { j["architectures"] = {"X86_64"}; }, arch},
      {"boot modes empty", [](auto& j) { j["boot_modes"] = ordered_json::array(); }, unsuitable},
      {"boot modes other",
       [](auto& j) {
         // Boot modes match case-sensitively too: "BIOS" fails where "bios" passes.
         j["boot_modes"] = {"uefi", "BIOS"};
       },
       boot},
      {"arch before boot",
       [](auto& j) {
         // With both lists bad the architecture text wins, so architectures are checked first.
         j["architectures"] = {"mips"};
         j["boot_modes"] = {"floppy"};
       },
       arch},
      {"validity before url",
       [](auto& j) {
         // A size below the range together with a foreign http URL reports the general text, so
         // the URL is judged last.
         j["size"] = 1;
         j["url"] = "http://elsewhere.test/x.iso";
       },
       unsuitable},
      {"url port 443", [](auto& j) { j["url"] = "https://images.example.test:443/k.iso"; }, ""},
      {"url port 8443", [](auto& j) { j["url"] = "https://images.example.test:8443/k.iso"; }, source},
      {"url userinfo", [](auto& j) { j["url"] = "https://user@images.example.test/k.iso"; }, source},
      {"url empty userinfo", [](auto& j) { j["url"] = "https://@images.example.test/k.iso"; }, source},
      {"url fragment", [](auto& j) { j["url"] = "https://images.example.test/k.iso#part"; }, source},
      {"url http", [](auto& j) { j["url"] = "http://images.example.test/k.iso"; }, source},
      {"url host case", [](auto& j) { j["url"] = "https://Images.example.test/k.iso"; }, source},
      {"url other host", [](auto& j) { j["url"] = "https://images.example.test.evil/k.iso"; }, source},
      {"url missing", [](auto& j) { j.erase("url"); }, source},
      {"unknown keys ignored",
       [](auto& j) {
         // Unknown keys, even nested objects, are ignored.
         j["signed_by"] = {{"who", 1}};
       },
       ""},
  };
  // Each case starts from a fresh GoodManifest, so changes never accumulate. ASSERT_FALSE stops
  // before error() is read from a success.
  for (const auto& c : cases) {
    auto j = GoodManifest();
    c.change(j);
    auto m = VerifyPayload(j.dump());
    if (c.want.empty()) {
      EXPECT_TRUE(m) << c.name << ": " << (m ? "" : m.error().message());
    } else {
      ASSERT_FALSE(m) << c.name;
      EXPECT_EQ(m.error().message(), c.want) << c.name;
    }
  }
}

// Values of the wrong JSON type fail decoding with the reader's own text, never a rule text.
TEST_F(VerifyTest, DecodingErrorsAreTheReadersOwn) {
  // Each case swaps one literal in the compact dump for a form the reader must reject. These
  // include a fraction or exponent for an integer, numbers out of range, text in place of a
  // boolean, number or list, and malformed or zone-less timestamps.
  struct Case {
    const char* name;
    const char* from;
    const char* to;
  } cases[] = {
      {"fractional size", "\"size\":8192", "\"size\":8192.5"},
      {"size written with a fraction", "\"size\":8192", "\"size\":8192.0"},
      {"size with exponent", "\"size\":8192", "\"size\":8.192e3"},
      {"size with zero exponent", "\"size\":8192", "\"size\":8192e0"},
      {"quoted size", "\"size\":8192", "\"size\":\"8192\""},
      {"size beyond int64", "\"size\":8192", "\"size\":9223372036854775808"},
      {"size beyond uint64", "\"size\":8192", "\"size\":99999999999999999999999"},
      {"raw_writable as text", "\"raw_writable\":true", "\"raw_writable\":\"true\""},
      {"architecture not text", "\"architectures\":[\"x86_64\"]", "\"architectures\":[64]"},
      {"architectures not a list", "\"architectures\":[\"x86_64\"]", "\"architectures\":\"x86_64\""},
      {"expiry not a date", "2026-07-01T00:00:00Z", "2026-07-01 00:00:00Z"},
      {"expiry without zone", "2026-07-01T00:00:00Z", "2026-07-01T00:00:00"},
      {"expiry bad day", "2026-07-01T00:00:00Z", "2026-02-30T00:00:00Z"},
      {"broken JSON", "\"size\":8192", "\"size\":"},
      {"trailing text", "\"boot_modes\":[\"uefi\",\"bios\"]}", "\"boot_modes\":[\"uefi\",\"bios\"]} x"},
  };
  for (const auto& c : cases) {
    std::string payload = GoodManifest().dump();
    auto at = payload.find(c.from);
    // Guards the swap itself; without it a missing match would silently test the unchanged
    // manifest.
    ASSERT_NE(at, std::string::npos) << c.name;
    payload.replace(at, std::string(c.from).size(), c.to);
    auto m = VerifyPayload(payload);
    ASSERT_FALSE(m) << c.name;
    // The error must match none of the four rule errors, so a type mistake is never reported as an
    // unsuitable, unsigned or unapproved release.
    for (const auto* rule : {&release::ErrUnsuitableRelease, &release::ErrInvalidMetadata,
                             &release::ErrInvalidSignature, &release::ErrNotApprovedSource}) {
      EXPECT_FALSE(base::Is(m.error(), *rule)) << c.name << ": " << m.error().message();
    }
    EXPECT_FALSE(m.error().message().empty()) << c.name;
  }
  // A JSON array in place of an object must fail; only failure is checked.
  auto m = VerifyPayload("[1,2]");
  ASSERT_FALSE(m);
  auto broken = VerifyPayload("{\"size\":");
  ASSERT_FALSE(broken);
  // A truncated object surfaces the JSON reader's own message, which names a parse error.
  EXPECT_NE(broken.error().message().find("parse error"), std::string::npos) << broken.error().message();
}

TEST_F(VerifyTest, PayloadLimitAndEncoding) {
  std::string base = GoodManifest().dump();
  // Trailing spaces, which the JSON reader skips, pad the text to exactly 65536 bytes. Its base64
  // form is 87384 characters and still passes, so the limit applies to the decoded bytes, not the
  // envelope text.
  std::string exact = base + std::string(65536 - base.size(), ' ');
  ASSERT_EQ(exact.size(), 65536u);
  EXPECT_TRUE(VerifyPayload(exact));

  // One byte over the limit fails with the metadata text.
  auto over = VerifyPayload(exact + " ");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "invalid release metadata");

  release::Envelope good = Signed(base);
  std::string wrapped;
  // Rewraps the same base64 into 76-character lines ending in CRLF and keeps the original
  // signature, which covers the decoded bytes.
  for (std::size_t i = 0; i < good.Payload.size(); i += 76) wrapped += good.Payload.substr(i, 76) + "\r\n";
  release::Envelope lines{wrapped, good.Signature};
  EXPECT_TRUE(release::Verify(lines, keys_.public_key, kHost, kNow)) << "CR and LF are skipped";

  std::string unpadded = good.Payload;
  while (unpadded.back() == '=') unpadded.pop_back();
  std::string nonpadded_payload = good.Payload;
  // Each payload fails as metadata, not as a bad signature. The cases are non-base64 characters,
  // an extra '=', embedded or trailing spaces, and a dropped first character.
  for (const std::string& payload : {std::string("@@@@"), good.Payload + "=", std::string("a b=") + good.Payload,
                                     good.Payload + " ", good.Payload.substr(1)}) {
    auto m = release::Verify({payload, good.Signature}, keys_.public_key, kHost, kNow);
    ASSERT_FALSE(m) << payload;
    EXPECT_EQ(m.error().message(), "invalid release metadata");
  }
  // A manifest whose base64 needs padding, written without it.
  std::string padded = base + " ";
  // base64 pads whenever the length is not a multiple of three, so one or two added spaces always
  // produce a trailing '=' within the three-step bound.
  for (int i = 0; i < 3 && base::Base64Encode(base::AsBytes(padded)).back() != '='; ++i) padded += " ";
  release::Envelope needs_padding = Signed(padded);
  ASSERT_EQ(needs_padding.Payload.back(), '=');
  std::string stripped = needs_padding.Payload;
  while (stripped.back() == '=') stripped.pop_back();
  // With its '=' removed, an otherwise valid payload fails, so padding is required.
  auto m = release::Verify({stripped, needs_padding.Signature}, keys_.public_key, kHost, kNow);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message(), "invalid release metadata");
}

TEST_F(VerifyTest, SignatureRules) {
  std::string payload = GoodManifest().dump();
  release::Envelope good = Signed(payload);
  auto other = base::Ed25519Generate().value();
  // Raw signature bytes, used to build the shortened and altered copies.
  auto sig_bytes = base::Base64Decode(good.Signature).value();
  // Signs the base64 text instead of the decoded bytes. It must fail, which shows the signature
  // covers the decoded payload.
  auto over_text = base::Ed25519Sign(keys_.private_key, base::AsBytes(good.Payload)).value();
  base::Bytes short_sig(sig_bytes.begin(), sig_bytes.end() - 1);
  base::Bytes flipped = sig_bytes;
  // Flipping one bit keeps the length at 64 bytes, unlike short_sig's 63, so only verification
  // itself can reject it.
  flipped[10] ^= 1;

  struct Case {
    const char* name;
    std::string signature;
    base::Bytes key;
  } cases[] = {
      {"other key", good.Signature, other.public_key},
      {"key of 31 bytes", good.Signature, base::Bytes(keys_.public_key.begin(), keys_.public_key.end() - 1)},
      {"key of 33 bytes", good.Signature,
       [&] {
         auto k = keys_.public_key;
         k.push_back(0);
         return k;
       }()},
      {"empty key", good.Signature, {}},
      {"signature over the base64 text", base::Base64Encode(over_text), keys_.public_key},
      {"signature of 63 bytes", base::Base64Encode(short_sig), keys_.public_key},
      {"altered signature", base::Base64Encode(flipped), keys_.public_key},
      {"signature not base64", "not base64!", keys_.public_key},
      {"signature empty", "", keys_.public_key},
  };
  // Wrong keys of any length, malformed signatures and wrong signatures all give the one signature
  // text, never a metadata error.
  for (const auto& c : cases) {
    auto m = release::Verify({good.Payload, c.signature}, c.key, kHost, kNow);
    ASSERT_FALSE(m) << c.name;
    EXPECT_EQ(m.error().message(), "Korvale release signature is invalid") << c.name;
  }
  // A broken payload is reported before the signature is looked at.
  auto m = release::Verify({"###", "###"}, {}, kHost, kNow);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message(), "invalid release metadata");
}

TEST_F(VerifyTest, VerifyChannel) {
  auto testing = GoodManifest();
  // Verify alone accepts a testing manifest. VerifyChannel adds an exact, case-sensitive match
  // against the requested channel, which an empty name fails.
  testing["channel"] = "testing";
  release::Envelope env = Signed(testing.dump());
  EXPECT_TRUE(release::Verify(env, keys_.public_key, kHost, kNow));
  EXPECT_TRUE(release::VerifyChannel(env, keys_.public_key, kHost, "testing", kNow));
  for (const char* channel : {"stable", "Testing", ""}) {
    auto m = release::VerifyChannel(env, keys_.public_key, kHost, channel, kNow);
    ASSERT_FALSE(m) << channel;
    EXPECT_EQ(m.error().message(), "the signed release belongs to a different channel");
  }
  // Both checks would fail here: sixty days after kNow is past the expiry, and the channel
  // differs.
  auto expired = release::VerifyChannel(env, keys_.public_key, kHost, "stable", kNow + std::chrono::days(60));
  ASSERT_FALSE(expired);
  EXPECT_TRUE(base::Is(expired.error(), release::ErrUnsuitableRelease)) << "Verify's failure comes first";
}

// HTTPS returns an empty Error when the URL is approved for the host; every refusal carries the
// one source text.
TEST(HTTPS, ApprovalTable) {
  struct Case {
    const char* url;
    const char* host;
    bool approved;
  } cases[] = {
      {"https://h.test/a.iso", "h.test", true},
      {"https://h.test", "h.test", true},
      {"https://h.test:443/a?b=c", "h.test", true},
      {"HTTPS://h.test/a", "h.test", true},
      {"https://h.test/a#", "h.test", true},
      {"https://h.test/a#x", "h.test", false},
      {"https://h.test:8443/a", "h.test", false},
      {"https://h.test:0443/a", "h.test", false},
      {"https://h.test:/a", "h.test", false},
      {"https://u:p@h.test/a", "h.test", false},
      {"https://@h.test/a", "h.test", false},
      {"http://h.test/a", "h.test", false},
      {"ftp://h.test/a", "h.test", false},
      {"//h.test/a", "h.test", false},
      {"/a", "h.test", false},
      {"https:///a", "", false},
      {"https:///a", "h.test", false},
      {"https://h.test/a", "", false},
      {"https://H.test/a", "h.test", false},
      {"https://h.test./a", "h.test", false},
      {"https://h%2Etest/a", "h.test", false},
      {"https://h.test/a b", "h.test", false},
      {"https://h.test\\@evil.test/a", "h.test", false},
      {"https://[::1]/a", "::1", true},
      {"https://[::1]:443/a", "::1", true},
      {"https://127.0.0.1/a", "127.0.0.1", true},
      {"https://h.test/%zz", "h.test", false},
      {"", "h.test", false},
  };
  // Approved: https in any case, no port or exactly 443, an empty fragment, and the host spelled
  // exactly as given. An IP literal is compared without its brackets. Refused: a non-empty
  // fragment, 0443 or an empty port, userinfo, other schemes or none, a trailing dot, an escaped
  // host, an empty host on either side, and unparsable text.
  for (const auto& c : cases) {
    base::Error err = release::HTTPS(c.url, c.host);
    EXPECT_EQ(!err, c.approved) << c.url << " on " << c.host;
    // The message is checked only on refusal.
    if (err) {
      EXPECT_EQ(err.message(), "the release URL is not an approved HTTPS source");
    }
  }
}

}  // namespace
