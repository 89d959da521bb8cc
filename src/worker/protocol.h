// Every format that crosses between the interface process and the elevated worker: the
// job request file, the worker command line, the request frame, the skip byte, the event
// lines and the token proofs of the handshake. Both sides use these and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/crypto.h"
#include "base/error.h"
#include "release/types.h"
#include "safety/device.h"

namespace worker {

// Largest job file and largest request frame body.
inline constexpr std::size_t kMaxMessage = 131072;
inline constexpr std::uint8_t kSkipByte = 0x53;
inline constexpr std::size_t kTokenSize = 32;
inline constexpr std::size_t kNonceSize = 32;
inline constexpr std::string_view kStageWaitingForPermission = "Waiting for administrator permission";

// The serialised part of one write request (the verification control never travels).
struct WireRequest {
  safety::Device Device;
  bool Confirmed = false;
  std::string Image;
  release::Envelope Release;
  bool operator==(const WireRequest&) const = default;
};

// The job request file.
struct Job {
  WireRequest Request;
  bool Session = false;
  bool Probe = false;
  std::string Address;
  std::string Token;  // 64 hexadecimal characters
};

// One event line from the worker.
struct Event {
  bool Ready = false;
  std::string Token = {};
  std::string Stage = {};
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  std::string Error = {};
  bool Skipped = false;
  bool Finished = false;
};

enum class EventKind { kFinal, kReady, kProgress };
// Precedence: finished beats ready.
EventKind KindOf(const Event& e);

// Compact JSON of the request object, keys in wire order; fails on text that is not UTF-8.
base::Result<std::string> EncodeRequest(const WireRequest& r);
// Compact JSON of the job, no trailing newline.
base::Result<std::string> EncodeJob(const Job& job);
// One event line, newline included; fields left out as the format says.
std::string EncodeEvent(const Event& e);

// Strict readers: unknown keys at any depth refused, only white space after the one value.
base::Result<Job> DecodeJob(std::string_view data);
base::Result<WireRequest> DecodeRequest(std::string_view data);
// Lenient event reading: unknown keys ignored. `data` is exactly one JSON value.
base::Result<Event> DecodeEvent(std::string_view data);

// The connection the job names: loopback address and the 32 token bytes.
struct JobConnection {
  std::string Address;
  base::Bytes Token;
};
base::Result<JobConnection> CheckJobConnection(const Job& job);

// Four big-endian length bytes then the body; fails for an empty or oversized body.
base::Result<std::string> EncodeFrame(std::string_view body);
// The body length a frame header announces; fails outside 1..kMaxMessage.
base::Result<std::uint32_t> DecodeFrameLength(const std::uint8_t header[4]);

// Quotes one argument so that the Windows command-line parsing gives it back unchanged.
std::string QuoteWindowsArg(std::string_view arg);
// The worker's parameter text: "--worker " and the quoted job file path.
std::string WorkerParameters(std::string_view job_path);

// Where a complete JSON value starting at `data` ends: the index just past it, or
// nullopt when the value is not complete yet. Only objects and arrays are delimited;
// anything else is reported as ending at the end of `data`.
std::optional<std::size_t> JsonValueEnd(std::string_view data);

// Token proofs of the handshake: each side answers the other's nonce.
enum class Prover { kWorker, kInterface };
base::Digest TokenProof(base::ByteView token, Prover who, base::ByteView worker_nonce, base::ByteView interface_nonce);

// Texts both sides produce; recognised by identity.
extern const base::Error ErrTrailingData;       // "invalid trailing USB writer data"
extern const base::Error ErrInvalidConnection;  // "invalid worker connection"
extern const base::Error ErrRequestTooLarge;    // "USB request is too large"

}  // namespace worker
