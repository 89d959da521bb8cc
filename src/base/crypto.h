// Thin, exception-free wrappers over OpenSSL: SHA-256, HMAC, Ed25519, random bytes,
// constant-time comparison, hex and base64.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;

inline ByteView AsBytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Incremental SHA-256 through the EVP interface (uses the CPU's SHA extensions).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(ByteView data);
  Digest Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Digest Sha256Of(ByteView data);
Digest HmacSha256(ByteView key, ByteView data);

// Lower-case hexadecimal.
std::string HexLower(ByteView data);
// Either letter case; nullopt for odd length or a non-hex character.
std::optional<Bytes> HexDecode(std::string_view text);

// Standard alphabet with "=" padding.
std::string Base64Encode(ByteView data);
// Standard alphabet; CR and LF are skipped, the closing "=" are required, anything else fails.
std::optional<Bytes> Base64Decode(std::string_view text);

Result<Bytes> RandomBytes(std::size_t n);
bool ConstantTimeEqual(ByteView a, ByteView b);

// Pure Ed25519 (RFC 8032). Keys and signatures are raw bytes.
struct Ed25519KeyPair {
  Bytes public_key;   // 32 bytes
  Bytes private_key;  // 32-byte seed
};
Result<Ed25519KeyPair> Ed25519Generate();
Result<Bytes> Ed25519Sign(ByteView private_key, ByteView message);
// False for any key or signature of the wrong length.
bool Ed25519Verify(ByteView public_key, ByteView message, ByteView signature);

}  // namespace base
