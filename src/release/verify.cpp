/*
 * Decides whether a signed release is believed. Verify decodes the envelope's base64 payload and
 * signature, checks the Ed25519 signature with the caller's key, and decodes the manifest. It then
 * applies the suitability, architecture, boot-mode and source-URL rules in that order and returns
 * the first failure. VerifyChannel adds an exact channel match on top, and HTTPS is the URL rule
 * that Verify applies last.
 */
#include "release/verify.h"

#include "release/codec.h"
#include "release/url.h"

namespace release {

const base::Error ErrNotApprovedSource = base::Error::New("the release URL is not an approved HTTPS source");
const base::Error ErrInvalidMetadata = base::Error::New("invalid release metadata");
const base::Error ErrInvalidSignature = base::Error::New("Korvale release signature is invalid");
const base::Error ErrUnsuitableRelease =
    base::Error::New("this release is expired, incomplete or unsuitable for USB installation");
const base::Error ErrUnknownArchitecture = base::Error::New("unknown release hardware architecture");
const base::Error ErrUnknownBootMode = base::Error::New("unknown release boot mode");
const base::Error ErrOtherChannel = base::Error::New("the signed release belongs to a different channel");

// Any parse failure becomes the same error. The bracket-free hostname must equal expected_host
// exactly, including case, and an explicit port must be the string "443".
base::Error HTTPS(std::string_view raw, std::string_view expected_host) {
  auto url = ParseURL(raw);
  if (!url) return ErrNotApprovedSource;
  const URL& u = *url;
  std::string host = u.Hostname();
  if (u.scheme != "https" || host.empty() || u.has_userinfo || !u.fragment.empty() || (u.has_port && u.port != "443") ||
      expected_host.empty() || host != expected_host) {
    return ErrNotApprovedSource;
  }
  return {};
}

namespace {

// The digest must hex-decode to exactly 32 bytes. Size must be positive, a whole number of
// 4096-byte units and at most 64 GiB: 8192 passes, while 4095 and 0 fail. A release that expires
// exactly at now is already unsuitable.
bool Suitable(const Manifest& m, Time now) {
  auto digest = base::HexDecode(m.SHA256);
  return digest && digest->size() == 32 && m.Size > 0 && m.Size % kImageSizeUnit == 0 && m.Size <= kMaxImageSize &&
         (m.Channel == "stable" || m.Channel == "testing") && !m.Version.empty() && m.Expires > now && m.RawWritable &&
         !m.Architectures.empty() && !m.BootModes.empty();
}

}  // namespace

base::Result<Manifest> Verify(const Envelope& envelope, base::ByteView key, std::string_view host, Time now) {
  auto payload = base::Base64Decode(envelope.Payload);
  // The size cap applies to the decoded bytes and is checked before any signature work.
  if (!payload || payload->size() > kMaxPayloadBytes) return base::Fail(ErrInvalidMetadata);

  auto signature = base::Base64Decode(envelope.Signature);
  if (!signature || key.size() != 32 || !base::Ed25519Verify(key, *payload, *signature)) {
    return base::Fail(ErrInvalidSignature);
  }

  // The signature covers the raw payload bytes, so the manifest is parsed only after they are
  // authenticated. A decode error is passed back unchanged.
  auto manifest = DecodeManifest(std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
  if (!manifest) return manifest;
  const Manifest& m = *manifest;

  if (!Suitable(m, now)) return base::Fail(ErrUnsuitableRelease);
  for (const auto& arch : m.Architectures) {
    if (arch != "x86_64" && arch != "arm64") return base::Fail(ErrUnknownArchitecture);
  }
  for (const auto& mode : m.BootModes) {
    if (mode != "uefi" && mode != "bios") return base::Fail(ErrUnknownBootMode);
  }
  if (auto err = HTTPS(m.URL, host)) return base::Fail(err);
  return manifest;
}

base::Result<Manifest> VerifyChannel(const Envelope& envelope, base::ByteView key, std::string_view host,
                                     std::string_view channel, Time now) {
  auto manifest = Verify(envelope, key, host, now);
  if (!manifest) return manifest;
  if (manifest->Channel != channel) return base::Fail(ErrOtherChannel);
  return manifest;
}

}  // namespace release
