/*
 * Encodes and decodes the JSON that passes between interface and worker: the job file, requests
 * and progress events. It also handles length-prefixed frames, Windows command-line quoting and
 * the HMAC proofs for the connection token. Decoding parses one value, then reads fields through
 * Fields, which checks each type. Jobs, requests, devices and releases refuse unknown keys, while
 * events ignore them. Error texts repeat outside input only as short printable excerpts, and
 * encoders use ordered JSON so keys keep the order they are written in.
 */
#include "worker/protocol.h"

#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/try.h"
#include "base/unicode.h"

namespace worker {

// Fixed error values that callers can compare against, besides showing them.
const base::Error ErrTrailingData = base::Error::New("invalid trailing USB writer data");
const base::Error ErrInvalidConnection = base::Error::New("invalid worker connection");
const base::Error ErrRequestTooLarge = base::Error::New("USB request is too large");

namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

// Exactly the four white-space characters JSON allows between values.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Error texts go to standard error, the final event and the support log, so the outside
// input they repeat is cut to this many bytes.
constexpr std::size_t kExcerptBytes = 32;

// At most kExcerptBytes of outside input, cut at a character boundary and made printable;
// `keep_end` keeps the bytes just before the point where reading stopped.
std::string Excerpt(std::string_view text, bool keep_end) {
  if (text.size() <= kExcerptBytes) return base::PrintableUTF8(text);
  // UTF-8 continuation bytes have the form 10xxxxxx, and a character has at most three, so at most
  // three steps reach the start of a character.
  auto continuation = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
  if (keep_end) {
    // For 40 bytes, `from` starts at 8 and moves forward past continuation bytes, giving "..." and
    // at most the last 32 bytes.
    std::size_t from = text.size() - kExcerptBytes;
    for (int k = 0; k < 3 && from < text.size() && continuation(from); ++k) ++from;
    return "..." + base::PrintableUTF8(text.substr(from));
  }
  std::size_t to = kExcerptBytes;
  // The cut moves back so that a character split at byte 32 is dropped whole, giving at most 32
  // bytes and then "...".
  for (int k = 0; k < 3 && to > 0 && continuation(to); ++k) --to;
  return base::PrintableUTF8(text.substr(0, to)) + "...";
}

// nlohmann's messages start with an internal tag that means nothing to a reader, and quote
// the input read so far ("last read: '...'"), which may be the whole file with bytes that
// are not UTF-8. The position and the reason stay; the quote keeps its last few bytes.
std::string JsonMessage(const std::exception& e) {
  std::string_view m = e.what();
  // Drops a leading "[...] " tag, up to and including the first "] ".
  if (!m.empty() && m.front() == '[') {
    if (auto end = m.find("] "); end != std::string_view::npos) m.remove_prefix(end + 2);
  }
  constexpr std::string_view kLastRead = "last read: '";
  std::size_t open = m.find(kLastRead);
  // When "last read: '" is absent, the first single quote opens the quoted part. `open` points at
  // the quote itself, so `head` keeps it.
  open = open == std::string_view::npos ? m.find('\'') : open + kLastRead.size() - 1;
  if (open == std::string_view::npos) return base::PrintableUTF8(m);
  std::string_view head = m.substr(0, open + 1);
  std::string_view quoted = m.substr(open + 1);
  // Only a "'; expected " within the last 64 bytes counts as the tail, so the same text far inside
  // the quoted input stays part of the quote. Otherwise a closing quote alone is the tail, and
  // with neither the tail is empty.
  std::string_view tail;
  // The reader may add what it expected after the quote ("'; expected '}'"), a short text.
  if (auto close = quoted.rfind("'; expected "); close != std::string_view::npos && quoted.size() - close < 64) {
    tail = quoted.substr(close);
  } else if (quoted.ends_with('\'')) {
    tail = quoted.substr(quoted.size() - 1);
  }
  quoted.remove_suffix(tail.size());
  return base::PrintableUTF8(head) + Excerpt(quoted, true) + base::PrintableUTF8(tail);
}

// Parses the first value and requires only white space after it.
base::Result<json> ParseOne(std::string_view data) {
  // For an object or array this cuts at its closing bracket. For a scalar, an unclosed value or
  // all white space the whole input goes to the parser, which reports the error.
  std::size_t end = JsonValueEnd(data).value_or(data.size());
  json value;
  try {
    value = json::parse(data.substr(0, end));
  } catch (const json::exception& e) {
    return base::Fail(base::Errorf("invalid USB writer data: {}", JsonMessage(e)));
  }
  // Anything else after the value is refused, so `{"a":1} x` fails with ErrTrailingData.
  for (char c : data.substr(end)) {
    if (!IsSpace(c)) return base::Fail(ErrTrailingData);
  }
  return value;
}

// Typed field readers over one JSON object; `strict` refuses keys nobody asked for.
class Fields {
 public:
  // object_ is a reference, so a Fields must not outlive the JSON it reads.
  Fields(const json& object, std::string where) : object_(object), where_(std::move(where)) {}

  // This is where a non-object is refused. Without Check, the readers below simply find no keys.
  base::Error Check(std::initializer_list<std::string_view> known) const {
    if (!object_.is_object()) return base::Errorf("invalid USB writer data: {} must be an object", where_);
    for (const auto& [key, value] : object_.items()) {
      bool found = false;
      // Keys are outside input, so an unknown one is shown only as an excerpt.
      for (std::string_view k : known) found = found || k == key;
      if (!found)
        return base::Errorf("invalid USB writer data: unknown field \"{}\" in {}", Excerpt(key, false), where_);
    }
    return {};
  }

  // A missing key succeeds and leaves `out` as it was, so absent fields keep their defaults. A
  // null is a wrong type.
  base::Error String(const char* key, std::string& out) const {
    const json* v = Find(key);
    if (!v) return {};
    if (!v->is_string()) return Bad(key, "a string");
    out = v->get<std::string>();
    return {};
  }
  base::Error Bool(const char* key, bool& out) const {
    const json* v = Find(key);
    if (!v) return {};
    if (!v->is_boolean()) return Bad(key, "true or false");
    out = v->get<bool>();
    return {};
  }
  base::Error Int(const char* key, std::int64_t& out) const {
    const json* v = Find(key);
    if (!v) return {};
    // nlohmann stores non-negative integers from text as unsigned, so positive values take the
    // second branch. 9223372036854775808, 1.5 and "3" all fail.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
      out = v->get<std::int64_t>();
      return {};
    }
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      out = static_cast<std::int64_t>(v->get<std::uint64_t>());
      return {};
    }
    return Bad(key, "a whole number");
  }
  const json* Find(const char* key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

 private:
  base::Error Bad(const char* key, const char* want) const {
    return base::Errorf("invalid USB writer data: \"{}\" in {} must be {}", key, where_, want);
  }
  const json& object_;
  std::string where_;
};

base::Error ReadDevice(const json& j, safety::Device& d, bool strict) {
  Fields f(j, "device");
  // When not strict, only the object shape is required and unknown keys pass.
  if (strict) {
    TRY(f.Check({"path", "name", "manufacturer", "serial", "identity", "capacity", "usb", "physical", "read_only",
                 "system", "known"}));
  } else if (!j.is_object()) {
    return base::Error::New("invalid USB writer data: device must be an object");
  }
  TRY(f.String("path", d.Path));
  TRY(f.String("name", d.Name));
  TRY(f.String("manufacturer", d.Manufacturer));
  TRY(f.String("serial", d.Serial));
  TRY(f.String("identity", d.Identity));
  TRY(f.Int("capacity", d.Capacity));
  TRY(f.Bool("usb", d.USB));
  TRY(f.Bool("physical", d.Physical));
  TRY(f.Bool("read_only", d.ReadOnly));
  TRY(f.Bool("system", d.System));
  TRY(f.Bool("known", d.Known));
  return {};
}

base::Error ReadRequest(const json& j, WireRequest& r) {
  Fields f(j, "request");
  TRY(f.Check({"device", "confirmed", "image", "release"}));
  // An absent device or release leaves its defaults. A device inside a request is always read
  // strictly.
  if (const json* d = f.Find("device")) TRY(ReadDevice(*d, r.Device, true));
  TRY(f.Bool("confirmed", r.Confirmed));
  TRY(f.String("image", r.Image));
  if (const json* rel = f.Find("release")) {
    Fields e(*rel, "release");
    TRY(e.Check({"payload", "signature"}));
    TRY(e.String("payload", r.Release.Payload));
    TRY(e.String("signature", r.Release.Signature));
  }
  return {};
}

// Every field is written, even when empty, so the reader gets a full object in a fixed key order.
ordered DeviceJson(const safety::Device& d) {
  ordered j;
  j["path"] = d.Path;
  j["name"] = d.Name;
  j["manufacturer"] = d.Manufacturer;
  j["serial"] = d.Serial;
  j["identity"] = d.Identity;
  j["capacity"] = d.Capacity;
  j["usb"] = d.USB;
  j["physical"] = d.Physical;
  j["read_only"] = d.ReadOnly;
  j["system"] = d.System;
  j["known"] = d.Known;
  return j;
}

// The release object is always written, even with empty strings.
ordered RequestJson(const WireRequest& r) {
  ordered j;
  j["device"] = DeviceJson(r.Device);
  j["confirmed"] = r.Confirmed;
  j["image"] = r.Image;
  ordered rel;
  rel["payload"] = r.Release.Payload;
  rel["signature"] = r.Release.Signature;
  j["release"] = std::move(rel);
  return j;
}

base::Result<std::string> Dump(const ordered& j) {
  try {
    return j.dump();
  } catch (const ordered::exception& e) {
    return base::Fail(base::Errorf("encode USB writer data: {}", JsonMessage(e)));
  }
}

}  // namespace

// Finished wins over Ready, so an event that has both is final.
EventKind KindOf(const Event& e) {
  if (e.Finished) return EventKind::kFinal;
  if (e.Ready) return EventKind::kReady;
  return EventKind::kProgress;
}

base::Result<std::string> EncodeRequest(const WireRequest& r) { return Dump(RequestJson(r)); }

base::Result<std::string> EncodeJob(const Job& job) {
  ordered j;
  j["request"] = RequestJson(job.Request);
  // session and probe are written only when true, and DecodeJob leaves them false when they are
  // absent.
  if (job.Session) j["session"] = true;
  if (job.Probe) j["probe"] = true;
  j["address"] = job.Address;
  j["token"] = job.Token;
  return Dump(j);
}

// ready, error and skipped are left out when unset. Replacing invalid UTF-8 means dumping cannot
// throw, and the newline ends each event's line.
std::string EncodeEvent(const Event& e) {
  ordered j;
  if (e.Ready) j["ready"] = true;
  j["token"] = e.Token;
  j["stage"] = e.Stage;
  j["done"] = e.Done;
  j["total"] = e.Total;
  if (!e.Error.empty()) j["error"] = e.Error;
  if (e.Skipped) j["skipped"] = true;
  j["finished"] = e.Finished;
  // Texts from the platform may hold invalid UTF-8; the line must still go out.
  return j.dump(-1, ' ', false, ordered::error_handler_t::replace) + "\n";
}

base::Result<Job> DecodeJob(std::string_view data) {
  auto parsed = ParseOne(data);
  if (!parsed) return base::Fail(parsed.error());
  const json& j = *parsed;
  Job job;
  Fields f(j, "worker job");
  if (base::Error err = f.Check({"request", "session", "probe", "address", "token"})) return base::Fail(err);
  if (const json* r = f.Find("request")) {
    if (base::Error err = ReadRequest(*r, job.Request)) return base::Fail(err);
  }
  // Every reader in the list runs before any error is checked, and the first error in list order
  // is returned.
  for (base::Error err : {f.Bool("session", job.Session), f.Bool("probe", job.Probe), f.String("address", job.Address),
                          f.String("token", job.Token)}) {
    if (err) return base::Fail(err);
  }
  return job;
}

base::Result<WireRequest> DecodeRequest(std::string_view data) {
  auto parsed = ParseOne(data);
  if (!parsed) return base::Fail(parsed.error());
  WireRequest r;
  if (base::Error err = ReadRequest(*parsed, r)) return base::Fail(err);
  return r;
}

// The whole text goes to the parser without a JsonValueEnd cut, and no Check is made, so unknown
// event keys are ignored.
base::Result<Event> DecodeEvent(std::string_view data) {
  json j;
  try {
    j = json::parse(data);
  } catch (const json::exception& e) {
    return base::Fail(base::Errorf("invalid USB writer event: {}", JsonMessage(e)));
  }
  if (!j.is_object()) return base::Fail(base::Error::New("invalid USB writer event: not an object"));
  Event e;
  Fields f(j, "event");
  // As in DecodeJob, all readers run first and the first error in list order wins.
  for (base::Error err : {f.Bool("ready", e.Ready), f.String("token", e.Token), f.String("stage", e.Stage),
                          f.Int("done", e.Done), f.Int("total", e.Total), f.String("error", e.Error),
                          f.Bool("skipped", e.Skipped), f.Bool("finished", e.Finished)}) {
    if (err) return base::Fail(err);
  }
  return e;
}

base::Result<JobConnection> CheckJobConnection(const Job& job) {
  // Only the host is judged here; a bad port fails the connect.
  std::string_view address = job.Address;
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos || address.substr(0, colon) != "127.0.0.1") {
    return base::Fail(ErrInvalidConnection);
  }
  auto token = base::HexDecode(job.Token);
  // The token must be valid hex that decodes to exactly kTokenSize bytes.
  if (!token || token->size() != kTokenSize) return base::Fail(ErrInvalidConnection);
  return JobConnection{job.Address, std::move(*token)};
}

base::Result<std::string> EncodeFrame(std::string_view body) {
  if (body.empty()) return base::Fail(base::Error::New("USB request is empty"));
  if (body.size() > kMaxMessage) return base::Fail(ErrRequestTooLarge);
  // Four-byte big-endian length, then the body. A 300-byte body gets the header 00 00 01 2C.
  std::string out(4, '\0');
  auto n = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((n >> (24 - 8 * i)) & 0xff);
  out.append(body);
  return out;
}

base::Result<std::uint32_t> DecodeFrameLength(const std::uint8_t header[4]) {
  std::uint32_t n = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                    (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
  // Zero and anything above kMaxMessage are refused, the same bounds EncodeFrame keeps.
  if (n == 0 || n > kMaxMessage) return base::Fail(base::Errorf("invalid USB request length {}", n));
  return n;
}

std::string QuoteWindowsArg(std::string_view arg) {
  if (arg.empty()) return "\"\"";
  bool quote = arg.find_first_of(" \t") != std::string_view::npos;
  if (!quote && arg.find('"') == std::string_view::npos) return std::string(arg);
  std::string out;
  if (quote) out += '"';
  std::size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
    } else if (c == '"') {
      out.append(slashes + 1, '\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    out += c;
  }
  if (quote) {
    out.append(slashes, '\\');
    out += '"';
  }
  return out;
}

// The result is the parameter text ShellExecuteW passes to the worker.
std::string WorkerParameters(std::string_view job_path) { return "--worker " + QuoteWindowsArg(job_path); }

// Leading white space is skipped, and empty or all-space input gives nullopt. A first value that
// is not an object or array gives data.size(). Otherwise brackets are counted outside strings, so
// for {"a":"}"} x the brace inside the string is skipped and 9 is returned. An unclosed value
// gives nullopt.
std::optional<std::size_t> JsonValueEnd(std::string_view data) {
  std::size_t i = 0;
  while (i < data.size() && IsSpace(data[i])) ++i;
  if (i == data.size()) return std::nullopt;
  if (data[i] != '{' && data[i] != '[') return data.size();
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (; i < data.size(); ++i) {
    char c = data[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::nullopt;
}

// The message is the label, then the worker's nonce, then the interface's nonce, and HMAC-SHA256
// keys it with the token. Both sides must pass the nonces in this order.
base::Digest TokenProof(base::ByteView token, Prover who, base::ByteView worker_nonce, base::ByteView interface_nonce) {
  // A distinct label per direction, so one side's answer never serves as the other's.
  std::string_view label =
      who == Prover::kWorker ? "tarlume-usb-creator worker proof\n" : "tarlume-usb-creator interface proof\n";
  base::Bytes msg(label.begin(), label.end());
  msg.insert(msg.end(), worker_nonce.begin(), worker_nonce.end());
  msg.insert(msg.end(), interface_nonce.begin(), interface_nonce.end());
  return base::HmacSha256(token, msg);
}

}  // namespace worker
