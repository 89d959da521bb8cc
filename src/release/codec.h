// Reading and writing the channel document: the envelope, the manifest inside it and
// RFC 3339 times. The one writer here is shared by the practice run and the tests.
#pragma once

#include <string>
#include <string_view>

#include "base/crypto.h"
#include "base/error.h"
#include "release/types.h"

namespace release {

// Lenient about unknown keys and missing keys; strict about value types. A JSON error is
// returned as the reader's own text.
base::Result<Envelope> DecodeEnvelope(std::string_view json);
base::Result<Manifest> DecodeManifest(std::string_view json);

std::string EncodeEnvelope(const Envelope& envelope);
// Keys in the manifest's field order, the digest in lower-case hex, the expiry in UTC.
std::string EncodeManifest(const Manifest& manifest);

// Signs exactly these payload bytes with a 32-byte Ed25519 private key (seed).
base::Result<Envelope> SignPayload(std::string_view payload, base::ByteView private_key);
// EncodeManifest, then SignPayload.
base::Result<Envelope> Sign(const Manifest& manifest, base::ByteView private_key);

// RFC 3339 date-time with optional fractional seconds. Instants outside the range of
// Time saturate to its ends, so comparisons with the present stay right.
base::Result<Time> ParseRFC3339(std::string_view text);
// UTC, fractional seconds without trailing zeros.
std::string FormatRFC3339(Time t);

}  // namespace release
