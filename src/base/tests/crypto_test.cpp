/*
 * Tests the byte and crypto helpers against fixed expected outputs and refusal cases: SHA-256 in
 * one call and in pieces, HMAC-SHA256, hex and Base64 decoding rules, Ed25519 sign and verify,
 * constant-time comparison and random bytes.
 */
#include "base/crypto.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(CryptoTest, Sha256KnownAnswer) {
  EXPECT_EQ(HexLower(Sha256Of(AsBytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Feeding "a" and then "bc" into a running hash must match hashing "abc" in one call, so the
  // split between updates does not affect the digest.
  Sha256 h;
  h.Update(AsBytes("a"));
  h.Update(AsBytes("bc"));
  EXPECT_EQ(HexLower(h.Finish()), HexLower(Sha256Of(AsBytes("abc"))));
}

TEST(CryptoTest, HmacKnownAnswer) {
  // RFC 4231 test case 2.
  EXPECT_EQ(HexLower(HmacSha256(AsBytes("Jefe"), AsBytes("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(CryptoTest, HexDecode) {
  // Upper- and lower-case hex digits are both accepted.
  EXPECT_EQ(HexDecode("00fFaB"), (Bytes{0x00, 0xff, 0xab}));
  // An odd count of digits cannot form whole bytes and is refused.
  EXPECT_FALSE(HexDecode("abc"));
  EXPECT_FALSE(HexDecode("zz"));
}

// Padding is required and allowed only at the end, CR and LF are skipped, and any other whitespace
// or a character outside the standard alphabet refuses the whole input.
TEST(CryptoTest, Base64Rules) {
  struct Case {
    const char* text;
    std::optional<std::string> decoded;
  } cases[] = {
      {"", std::string()},
      {"Zg==", std::string("f")},
      {"Zm8=", std::string("fo")},
      {"Zm9v", std::string("foo")},
      {"Zm\r\n9v", std::string("foo")},
      {"Zg", std::nullopt},  // padding required
      {"Zg=", std::nullopt},
      {"Z===", std::nullopt},
      {"Zg==Zg==", std::nullopt},  // padding only at the end
      {"Zm 9v", std::nullopt},
      {"Zm-v", std::nullopt},  // URL alphabet refused
      {"Zm9v\t", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = Base64Decode(c.text);
    // For a refused case only the absence of a result is checked; accepted cases compare the
    // decoded bytes as text.
    if (!c.decoded) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(got->begin(), got->end()), *c.decoded);
  }
  EXPECT_EQ(Base64Encode(AsBytes("fo")), "Zm8=");
}

TEST(CryptoTest, Ed25519RoundTripAndRefusals) {
  auto pair = Ed25519Generate();
  ASSERT_TRUE(pair);
  auto sig = Ed25519Sign(pair->private_key, AsBytes("payload"));
  ASSERT_TRUE(sig);
  EXPECT_TRUE(Ed25519Verify(pair->public_key, AsBytes("payload"), *sig));
  EXPECT_FALSE(Ed25519Verify(pair->public_key, AsBytes("payloaD"), *sig));
  // A signature one byte short must fail verification without error.
  Bytes short_sig(sig->begin(), sig->end() - 1);
  EXPECT_FALSE(Ed25519Verify(pair->public_key, AsBytes("payload"), short_sig));
  // A public key one byte short is refused the same way.
  Bytes short_key(pair->public_key.begin(), pair->public_key.end() - 1);
  EXPECT_FALSE(Ed25519Verify(short_key, AsBytes("payload"), *sig));
}

TEST(CryptoTest, ConstantTimeEqualAndRandom) {
  EXPECT_TRUE(ConstantTimeEqual(AsBytes("abc"), AsBytes("abc")));
  EXPECT_FALSE(ConstantTimeEqual(AsBytes("abc"), AsBytes("abd")));
  // Inputs of different lengths compare unequal.
  EXPECT_FALSE(ConstantTimeEqual(AsBytes("abc"), AsBytes("ab")));
  auto a = RandomBytes(32), b = RandomBytes(32);
  ASSERT_TRUE(a && b);
  // Two 32-byte draws matching would have a chance of 2^-256, so equality here means the source is
  // not random.
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace base
