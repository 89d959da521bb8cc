// Build-time release settings: channel document addresses, the image host and the
// verification key, and the practice drive's pace. A release build never reads them from
// anywhere else.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/crypto.h"
#include "base/error.h"

namespace config {

std::string StableURL();
std::string TestingURL();
// A bare host name: the only host images may come from.
std::string ImageHost();
// 44 characters of padded base64: the Ed25519 key that signs channel documents.
std::string ReleasePublicKey();
// A PEM file of extra trusted roots; always empty in a release build.
std::string ExtraCAFile();
// The practice drive's pause per check of its handle: `built_in` in a release build, and
// wherever the test setting is not a whole number of milliseconds.
std::chrono::milliseconds PracticeCheckPause(std::chrono::milliseconds built_in);

// The 32 raw key bytes, decoded afresh on every call.
base::Result<base::Bytes> Key();

// "Staging" for exactly "testing", "Production" for anything else.
std::string ChannelLabel(std::string_view channel);
// The channel document URL of "stable" or "testing".
base::Result<std::string> ReleaseEndpoint(std::string_view channel);

inline constexpr std::string_view kChannelStable = "stable";
inline constexpr std::string_view kChannelTesting = "testing";

extern const base::Error ErrNotConfigured;
extern const base::Error ErrUnknownChannel;

}  // namespace config
