/*
 * Decodes and encodes the signed release envelope and its manifest as JSON with nlohmann::json.
 * Type mismatches are reported as "json: cannot decode ... into the ... field". Decoding parses
 * without exceptions, requires an object at the top level, and reads each known field through a
 * typed reader that leaves the field untouched when its key is missing or null; unknown keys are
 * ignored. Encoding writes the keys in a fixed order, and times pass through a strict RFC 3339
 * parser and a UTC formatter that trims trailing zeros from the fraction.
 */
#include "release/codec.h"

#include <cctype>
#include <limits>

#include <nlohmann/json.hpp>

namespace release {

namespace {

using nlohmann::json;

// Floating-point and integer values are both named "number"; any other kind falls through to
// "value".
const char* TypeName(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "bool";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    case json::value_t::number_float:
      return "number";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "number";
    default:
      return "value";
  }
}

base::Error TypeError(const json& v, std::string_view key, std::string_view want) {
  // A number's own text is added after its type. For example, a string for size gives: json:
  // cannot decode string into the "size" field of type int64. The value 1.5 gives: cannot decode
  // number 1.5 into the same field.
  return base::Errorf("json: cannot decode {} {}into the \"{}\" field of type {}", TypeName(v),
                      v.is_number() ? v.dump() + " " : std::string(), key, want);
}

base::Result<json> ParseObject(std::string_view text, std::string_view what) {
  json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    // Parse again to get the reader's own description of the fault.
    try {
      json again = json::parse(text.begin(), text.end());
      (void)again;
    } catch (const json::exception& e) {
      return base::Fail(base::Error::New(e.what()));
    }
    // Reached only if the second parse unexpectedly succeeds.
    return base::Fail(base::Error::New("json: invalid document"));
  }
  if (!doc.is_object()) {
    return base::Fail(base::Errorf("json: cannot decode {} into the {}", TypeName(doc), what));
  }
  return doc;
}

// A missing key or null leaves the field as it is.
base::Error ReadString(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return TypeError(*it, key, "string");
  out = it->get<std::string>();
  return {};
}

base::Error ReadInt64(const json& obj, const char* key, std::int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  // Fractions, exponents and numbers beyond 64 bits all arrive as floating point.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    out = it->get<std::int64_t>();
    return {};
  }
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    out = static_cast<std::int64_t>(it->get<std::uint64_t>());
    return {};
  }
  return TypeError(*it, key, "int64");
}

base::Error ReadBool(const json& obj, const char* key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_boolean()) return TypeError(*it, key, "bool");
  out = it->get<bool>();
  return {};
}

base::Error ReadStrings(const json& obj, const char* key, std::vector<std::string>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_array()) return TypeError(*it, key, "list of strings");
  std::vector<std::string> values;
  for (const auto& e : *it) {
    if (!e.is_string()) return TypeError(e, key, "string");
    values.push_back(e.get<std::string>());
  }
  // out is replaced only once every element has proved to be a string, so a bad element leaves the
  // old list in place.
  out = std::move(values);
  return {};
}

base::Error ReadTime(const json& obj, const char* key, Time& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return TypeError(*it, key, "time");
  auto t = ParseRFC3339(it->get_ref<const std::string&>());
  // A time that does not parse returns ParseRFC3339's own message.
  if (!t) return t.error();
  out = *t;
  return {};
}

// Digits of a fixed width; -1 when any is not a digit.
int Digits(std::string_view s, std::size_t pos, std::size_t n) {
  // A field that would run past the end of the string gives -1, so a short string fails without
  // reading past its end.
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

base::Result<Envelope> DecodeEnvelope(std::string_view text) {
  auto doc = ParseObject(text, "release envelope");
  if (!doc) return base::Fail(doc.error());
  Envelope e;
  if (auto err = ReadString(*doc, "payload", e.Payload)) return base::Fail(err);
  if (auto err = ReadString(*doc, "signature", e.Signature)) return base::Fail(err);
  return e;
}

base::Result<Manifest> DecodeManifest(std::string_view text) {
  auto doc = ParseObject(text, "release manifest");
  if (!doc) return base::Fail(doc.error());
  Manifest m;
  const json& o = *doc;
  // Every reader runs before any result is checked, because the list is built first; the first
  // error in this key order is the one returned.
  for (auto err : {ReadString(o, "version", m.Version), ReadString(o, "channel", m.Channel),
                   ReadString(o, "url", m.URL), ReadInt64(o, "size", m.Size), ReadString(o, "sha256", m.SHA256),
                   ReadTime(o, "expires", m.Expires), ReadBool(o, "raw_writable", m.RawWritable),
                   ReadStrings(o, "architectures", m.Architectures), ReadStrings(o, "boot_modes", m.BootModes)}) {
    if (err) return base::Fail(err);
  }
  return m;
}

std::string EncodeEnvelope(const Envelope& e) {
  nlohmann::ordered_json doc;
  doc["payload"] = e.Payload;
  doc["signature"] = e.Signature;
  // Invalid UTF-8 is replaced instead of throwing, and the output is compact with no indentation.
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string EncodeManifest(const Manifest& m) {
  std::string sha = m.SHA256;
  // The checksum is written in lower case; decoding keeps whatever case the document had.
  for (char& c : sha) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  nlohmann::ordered_json doc;
  doc["version"] = m.Version;
  doc["channel"] = m.Channel;
  doc["url"] = m.URL;
  doc["size"] = m.Size;
  doc["sha256"] = sha;
  doc["expires"] = FormatRFC3339(m.Expires);
  doc["raw_writable"] = m.RawWritable;
  doc["architectures"] = m.Architectures;
  doc["boot_modes"] = m.BootModes;
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

base::Result<Envelope> SignPayload(std::string_view payload, base::ByteView private_key) {
  auto sig = base::Ed25519Sign(private_key, base::AsBytes(payload));
  if (!sig) return base::Fail(sig.error());
  // The payload is the base64 of the manifest JSON; the signature is the base64 of an Ed25519
  // signature over the raw payload bytes, not over its base64 text.
  return Envelope{base::Base64Encode(base::AsBytes(payload)), base::Base64Encode(*sig)};
}

base::Result<Envelope> Sign(const Manifest& manifest, base::ByteView private_key) {
  return SignPayload(EncodeManifest(manifest), private_key);
}

base::Result<Time> ParseRFC3339(std::string_view s) {
  auto bad = [&](std::string_view why) {
    return base::Fail(base::Errorf("parsing time \"{}\" as RFC 3339: {}", s, why));
  };
  // YYYY-MM-DDTHH:MM:SS
  int year = Digits(s, 0, 4), month = Digits(s, 5, 2), day = Digits(s, 8, 2);
  int hour = Digits(s, 11, 2), minute = Digits(s, 14, 2), second = Digits(s, 17, 2);
  // The separator indexes cannot go past the end: the seconds field at 17 already proved the
  // string is at least 19 characters long.
  if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || s[4] != '-' || s[7] != '-' ||
      (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':') {
    return bad("not a date-time");
  }
  using namespace std::chrono;
  year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                     std::chrono::day(static_cast<unsigned>(day))};
  // Rejects dates that do not exist, such as 2023-02-30.
  if (!ymd.ok()) return bad("day out of range");
  // A leap second such as 23:59:60 is rejected.
  if (hour > 23 || minute > 59 || second > 59) return bad("time out of range");
  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    std::int64_t scale = 100'000'000;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      // Example: ".5" adds 5 × 100,000,000, which is 500,000,000 ns.
      nanos += (s[pos] - '0') * scale;  // digits past nanoseconds are dropped
      scale /= 10;
      ++pos;
    }
    if (pos == start) return bad("missing fractional digits");
  }
  std::int64_t offset = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    // Expects the form +HH:MM. The minutes field reaching pos + 6 proves that the character at pos
    // + 3 exists.
    int oh = Digits(s, pos + 1, 2), om = Digits(s, pos + 4, 2);
    if (oh < 0 || om < 0 || s[pos + 3] != ':') return bad("invalid time zone offset");
    if (oh > 23 || om > 59) return bad("time zone offset out of range");
    // The offset is subtracted to get UTC, so 12:00:00+02:00 becomes 10:00:00Z.
    offset = (s[pos] == '+' ? 1 : -1) * (std::int64_t(oh) * 3600 + om * 60);
    pos += 6;
  } else {
    return bad("missing time zone");
  }
  if (pos != s.size()) return bad("extra text after the time");

  std::int64_t secs = sys_days(ymd).time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second - offset;
  // Nanoseconds since 1970 reach only the years 1677 to 2262.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  // Times beyond what fits as int64 nanoseconds are clamped to the ends of Time instead of
  // overflowing.
  if (secs > kMax) return Time::max();
  if (secs < -kMax) return Time::min();
  return Time(nanoseconds(secs * 1'000'000'000 + nanos));
}

std::string FormatRFC3339(Time t) {
  using namespace std::chrono;
  auto secs = floor<seconds>(t);
  // floor makes the remainder zero or positive, even for times before 1970.
  auto nanos = (t - secs).count();
  auto days = floor<std::chrono::days>(secs);
  year_month_day ymd(days);
  hh_mm_ss hms(secs - days);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(ymd.year()), unsigned(ymd.month()),
                                unsigned(ymd.day()), hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (nanos) {
    // Nine digits are padded and trailing zeros dropped: 500,000,000 ns gives ".5", and 1,500 ns
    // gives ".0000015".
    std::string frac = fmt::format("{:09}", nanos);
    while (frac.back() == '0') frac.pop_back();
    out += "." + frac;
  }
  // Always written in UTC with a Z suffix, whatever offset the text was parsed with.
  return out + "Z";
}

}  // namespace release
