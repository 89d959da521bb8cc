/*
 * Checks the worker's wire formats: the job file, the request frame and its length header, event
 * lines, the skip byte, job address and token checks, Windows argument quoting, finding where one
 * JSON value ends, and the token proof. Job and request decoding is strict: unknown keys, wrong
 * types and trailing data are refused with messages prefixed "invalid USB writer data: ", while
 * event decoding ignores unknown keys. Encoders write keys in a fixed order and compactly, so
 * expected text can be compared byte for byte. A decoder test also checks that errors built from
 * junk input stay short, valid UTF-8 and free of control characters.
 */
#include "worker/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/unicode.h"

namespace worker {
namespace {

// 64 hex digits, which CheckJobConnection decodes into a 32-byte token.
const std::string kToken = std::string(64, 'a');

WireRequest SampleRequest() {
  WireRequest r;
  // The fields are listed in their JSON key order: path, name, manufacturer, serial, identity,
  // capacity, then the usb, physical, read_only, system and known flags.
  r.Device = {
      "\\\\.\\PhysicalDrive2", "Cruzer", "SanDisk", "4C53", "usb:4C53", 16000000000, true, true, false, false, true};
  r.Confirmed = true;
  return r;
}

std::string SampleJobText() {
  Job job;
  job.Request = SampleRequest();
  job.Session = true;
  job.Probe = true;
  job.Address = "127.0.0.1:50123";
  job.Token = kToken;
  return *EncodeJob(job);
}

// Keys appear in declaration order with no spaces, and an empty image and release are still
// written out.
TEST(JobFile, WrittenCompactlyInFieldOrder) {
  EXPECT_EQ(SampleJobText(),
            R"({"request":{"device":{"path":"\\\\.\\PhysicalDrive2","name":"Cruzer","manufacturer":"SanDisk",)"
            R"("serial":"4C53","identity":"usb:4C53","capacity":16000000000,"usb":true,"physical":true,)"
            R"("read_only":false,"system":false,"known":true},"confirmed":true,"image":"",)"
            R"("release":{"payload":"","signature":""}},"session":true,"probe":true,)"
            R"("address":"127.0.0.1:50123","token":")" +
                kToken + R"("})");
}

// With Session and Probe false, those keys are omitted from the job text.
TEST(JobFile, FalseFlagsAreLeftOut) {
  Job job;
  job.Address = "127.0.0.1:1";
  std::string text = *EncodeJob(job);
  EXPECT_EQ(text.find("session"), std::string::npos);
  EXPECT_EQ(text.find("probe"), std::string::npos);
}

TEST(JobFile, RoundTrip) {
  auto job = DecodeJob(SampleJobText());
  ASSERT_TRUE(job) << job.error().message();
  EXPECT_EQ(job->Request, SampleRequest());
  EXPECT_TRUE(job->Session);
  EXPECT_TRUE(job->Probe);
  EXPECT_EQ(job->Address, "127.0.0.1:50123");
  EXPECT_EQ(job->Token, kToken);
}

// Text that is not valid UTF-8 makes encoding fail instead of writing bytes no decoder would
// accept.
TEST(JobFile, TextThatIsNotUtf8CannotBeWritten) {
  Job job;
  job.Request.Device.Name = "\xff\xfe";
  EXPECT_FALSE(EncodeJob(job));
}

// Replaces only the first occurrence; a pattern that is not found is a test error, reported here.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return s.replace(at, from.size(), to);
}

// Every object level refuses keys it does not know, and the message names the key and the object.
TEST(JobFile, Refusals) {
  const std::string good = SampleJobText();
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"extra top-level key", Replace(good, R"("token":)", R"("extra":1,"token":)"),
       R"(invalid USB writer data: unknown field "extra" in worker job)"},
      {"extra key in request", Replace(good, R"("confirmed":)", R"("x":1,"confirmed":)"),
       R"(invalid USB writer data: unknown field "x" in request)"},
      {"extra key in device", Replace(good, R"("known":true)", R"("known":true,"bus":"usb")"),
       R"(invalid USB writer data: unknown field "bus" in device)"},
      {"extra key in release", Replace(good, R"("signature":"")", R"("signature":"","key":"")"),
       R"(invalid USB writer data: unknown field "key" in release)"},
      {"second value", good + " {}", "invalid trailing USB writer data"},
      {"trailing garbage", good + "x", "invalid trailing USB writer data"},
      {"wrong type", Replace(good, R"("confirmed":true)", R"("confirmed":"yes")"),
       R"(invalid USB writer data: "confirmed" in request must be true or false)"},
      {"fractional capacity", Replace(good, "16000000000", "1.5"),
       R"(invalid USB writer data: "capacity" in device must be a whole number)"},
      {"capacity beyond 64 bits", Replace(good, "16000000000", "9223372036854775808"),
       R"(invalid USB writer data: "capacity" in device must be a whole number)"},
      {"not an object", "[1]", "invalid USB writer data: worker job must be an object"},
      {"device not an object", R"({"request":{"device":7}})", "invalid USB writer data: device must be an object"},
  };
  for (const Case& c : cases) {
    auto job = DecodeJob(c.text);
    ASSERT_FALSE(job) << c.name;
    EXPECT_EQ(job.error().message(), c.error) << c.name;
  }
}

// A missing final brace, empty text and a key with no value all fail with the common prefix.
TEST(JobFile, IncompleteOrBrokenJsonFails) {
  const std::string good = SampleJobText();
  for (std::string text : {good.substr(0, good.size() - 1), std::string(), std::string("{\"request\":}")}) {
    auto job = DecodeJob(text);
    ASSERT_FALSE(job) << text;
    EXPECT_EQ(job.error().message().rfind("invalid USB writer data: ", 0), 0u) << job.error().message();
  }
}

// White space after the object is accepted; anything else after it is refused, as above.
TEST(JobFile, WhiteSpaceAfterTheObjectIsAccepted) { EXPECT_TRUE(DecodeJob(SampleJobText() + " \r\n\t ")); }

TEST(JobConnection, AddressAndToken) {
  struct Case {
    std::string address;
    std::string token;
    bool ok;
  } cases[] = {
      {"127.0.0.1:50123", kToken, true},
      {"127.0.0.1:50123", std::string(64, 'F'), true},  // either letter case
      {"127.0.0.1:x", kToken, true},                    // the port is the connect's affair
      {"localhost:50123", kToken, false},
      {"127.0.0.2:50123", kToken, false},
      {"[::1]:50123", kToken, false},
      {"127.0.0.1", kToken, false},
      {"127.0.0.1:50123", std::string(63, 'a'), false},
      {"127.0.0.1:50123", std::string(66, 'a'), false},
      {"127.0.0.1:50123", std::string(62, 'a'), false},
      {"127.0.0.1:50123", std::string(63, 'a') + "g", false},
      {"127.0.0.1:50123", "", false},
  };
  for (const Case& c : cases) {
    Job job;
    job.Address = c.address;
    job.Token = c.token;
    auto conn = CheckJobConnection(job);
    EXPECT_EQ(conn.has_value(), c.ok) << c.address << " " << c.token;
    if (!conn) {
      EXPECT_TRUE(base::Is(conn.error(), ErrInvalidConnection));
    } else {
      // Accepted tokens are decoded, two hex digits per byte: 64 digits become 32 bytes.
      EXPECT_EQ(conn->Token.size(), 32u);
    }
  }
}

// A frame is a 4-byte length header plus the body; an empty body or one beyond kMaxMessage is
// refused.
TEST(RequestFrame, Lengths) {
  struct Case {
    std::size_t size;
    bool ok;
  } cases[] = {{0, false}, {1, true}, {kMaxMessage, true}, {kMaxMessage + 1, false}};
  for (const Case& c : cases) {
    auto frame = EncodeFrame(std::string(c.size, ' '));
    EXPECT_EQ(frame.has_value(), c.ok) << c.size;
    if (c.size > kMaxMessage) {
      EXPECT_EQ(frame.error().message(), "USB request is too large");
    }
    if (!frame) continue;
    // 4 bytes of header precede the body, so a 1-byte body gives a 5-byte frame.
    ASSERT_EQ(frame->size(), c.size + 4);
    auto n = DecodeFrameLength(reinterpret_cast<const std::uint8_t*>(frame->data()));
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, c.size);
  }
}

// The header is big-endian: {0,0,1,2} is 1×256 + 2 = 258 and {0,2,0,0} is 2×65536 = 131072, which
// is accepted while 131073 is refused, so the expected results fit a bound of 131072; zero is
// refused too.
TEST(RequestFrame, HeaderIsBigEndianAndBounded) {
  struct Case {
    std::uint8_t header[4];
    bool ok;
    std::uint32_t n;
  } cases[] = {
      {{0, 0, 0, 0}, false, 0}, {{0, 0, 0, 1}, true, 1},     {{0, 2, 0, 0}, true, 131072},
      {{0, 2, 0, 1}, false, 0}, {{0xff, 0, 0, 1}, false, 0}, {{0, 0, 1, 2}, true, 258},
  };
  for (const Case& c : cases) {
    auto n = DecodeFrameLength(c.header);
    EXPECT_EQ(n.has_value(), c.ok);
    if (n) {
      EXPECT_EQ(*n, c.n);
    }
  }
}

// Keys follow the wire order, and a default request still writes every key with its empty value.
TEST(RequestFrame, BodyKeysInWireOrder) {
  WireRequest r = SampleRequest();
  r.Image = "C:\\cache\\korvale.iso";
  r.Release = {"cGF5bG9hZA==", "c2ln"};
  EXPECT_EQ(*EncodeRequest(r),
            R"({"device":{"path":"\\\\.\\PhysicalDrive2","name":"Cruzer","manufacturer":"SanDisk",)"
            R"("serial":"4C53","identity":"usb:4C53","capacity":16000000000,"usb":true,"physical":true,)"
            R"("read_only":false,"system":false,"known":true},"confirmed":true,)"
            R"("image":"C:\\cache\\korvale.iso","release":{"payload":"cGF5bG9hZA==","signature":"c2ln"}})");
  // An empty record still carries every key, so the reader never fills in a default.
  EXPECT_EQ(*EncodeRequest(WireRequest{}),
            R"({"device":{"path":"","name":"","manufacturer":"","serial":"","identity":"","capacity":0,)"
            R"("usb":false,"physical":false,"read_only":false,"system":false,"known":false},)"
            R"("confirmed":false,"image":"","release":{"payload":"","signature":""}})");
}

// Each field is swapped for a value of another type; the message names the field, its object and
// the type it needs.
TEST(RequestFrame, EveryFieldRefusesAnotherType) {
  const std::string good = *EncodeRequest(SampleRequest());
  struct Case {
    std::string from, to, error;
  } cases[] = {
      {R"("path":"\\\\.\\PhysicalDrive2")", R"("path":2)", R"("path" in device must be a string)"},
      {R"("name":"Cruzer")", R"("name":null)", R"("name" in device must be a string)"},
      {R"("manufacturer":"SanDisk")", R"("manufacturer":["SanDisk"])", R"("manufacturer" in device must be a string)"},
      {R"("serial":"4C53")", R"("serial":4053)", R"("serial" in device must be a string)"},
      {R"("identity":"usb:4C53")", R"("identity":{})", R"("identity" in device must be a string)"},
      {R"("capacity":16000000000)", R"("capacity":"16000000000")", R"("capacity" in device must be a whole number)"},
      {R"("capacity":16000000000)", R"("capacity":true)", R"("capacity" in device must be a whole number)"},
      {R"("usb":true)", R"("usb":1)", R"("usb" in device must be true or false)"},
      {R"("physical":true)", R"("physical":"true")", R"("physical" in device must be true or false)"},
      {R"("read_only":false)", R"("read_only":0)", R"("read_only" in device must be true or false)"},
      {R"("system":false)", R"("system":null)", R"("system" in device must be true or false)"},
      {R"("known":true)", R"("known":[])", R"("known" in device must be true or false)"},
      {R"("confirmed":true)", R"("confirmed":1)", R"("confirmed" in request must be true or false)"},
      {R"("image":"")", R"("image":false)", R"("image" in request must be a string)"},
      {R"("payload":"")", R"("payload":7)", R"("payload" in release must be a string)"},
      {R"("signature":"")", R"("signature":{})", R"("signature" in release must be a string)"},
      {R"("release":{"payload":"","signature":""})", R"("release":"")", "release must be an object"},
  };
  for (const Case& c : cases) {
    auto bad = DecodeRequest(Replace(good, c.from, c.to));
    ASSERT_FALSE(bad) << c.to;
    EXPECT_EQ(bad.error().message(), "invalid USB writer data: " + c.error);
  }
}

// Trailing white space is accepted, while trailing data and unknown keys are refused.
TEST(RequestFrame, BodyIsStrict) {
  std::string good = *EncodeRequest(SampleRequest());
  auto r = DecodeRequest(good + "\n ");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, SampleRequest());
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {good + "{}", "invalid trailing USB writer data"},
      {Replace(good, R"("image":)", R"("verification":1,"image":)"),
       R"(invalid USB writer data: unknown field "verification" in request)"},
      {Replace(good, R"("usb":)", R"("vendor":"x","usb":)"),
       R"(invalid USB writer data: unknown field "vendor" in device)"},
  };
  for (const Case& c : cases) {
    auto bad = DecodeRequest(c.text);
    ASSERT_FALSE(bad) << c.text;
    EXPECT_EQ(bad.error().message(), c.error);
  }
  // A truncated object and a top-level null both fail.
  EXPECT_FALSE(DecodeRequest("{"));
  EXPECT_FALSE(DecodeRequest("null"));
}

// The skip request is a single byte on the wire, the letter S.
TEST(SkipByte, IsTheLetterS) { EXPECT_EQ(kSkipByte, 'S'); }

// token, stage, done, total and finished are always written; ready, error and skipped appear only
// when set. Each line ends in a newline and re-encodes to the same text after decoding.
TEST(EventLine, FieldsAndPresence) {
  struct Case {
    Event e;
    std::string line;
  } cases[] = {
      {{.Ready = true, .Token = "t"}, R"({"ready":true,"token":"t","stage":"","done":0,"total":0,"finished":false})"},
      {{.Token = "t", .Stage = "Writing to USB", .Done = 4194304, .Total = 8388608},
       R"({"token":"t","stage":"Writing to USB","done":4194304,"total":8388608,"finished":false})"},
      {{.Token = "t", .Error = "boom", .Finished = true},
       R"({"token":"t","stage":"","done":0,"total":0,"error":"boom","finished":true})"},
      {{.Token = "t", .Skipped = true, .Finished = true},
       R"({"token":"t","stage":"","done":0,"total":0,"skipped":true,"finished":true})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeEvent(c.e), c.line + "\n");
    auto back = DecodeEvent(c.line);
    ASSERT_TRUE(back);
    EXPECT_EQ(EncodeEvent(*back), c.line + "\n");
  }
}

// A finished flag makes the event final even with ready set; ready without finished is kReady;
// anything else is progress.
TEST(EventLine, KindPrecedence) {
  struct Case {
    const char* line;
    EventKind kind;
  } cases[] = {
      {R"({"ready":true,"finished":true,"token":"t"})", EventKind::kFinal},
      {R"({"ready":true,"finished":false})", EventKind::kReady},
      {R"({"finished":true})", EventKind::kFinal},
      {R"({"stage":"x","done":1,"total":2})", EventKind::kProgress},
      {R"({"stage":"x","future":{"a":[1,2]},"finished":false})", EventKind::kProgress},  // unknown keys ignored
  };
  for (const Case& c : cases) {
    auto e = DecodeEvent(c.line);
    ASSERT_TRUE(e) << c.line;
    EXPECT_EQ(KindOf(*e), c.kind) << c.line;
  }
}

// Wrong types for known keys, a non-object and broken text are all refused, even though unknown
// keys are ignored.
TEST(EventLine, Refusals) {
  for (const char* line : {R"({"done":"1"})", R"({"finished":1})", R"({"token":5})", "[]", "{", "nul"}) {
    EXPECT_FALSE(DecodeEvent(line)) << line;
  }
}

// An error message with invalid UTF-8 still gives a line that decodes back as a finished event.
TEST(EventLine, InvalidUtf8ErrorTextStillEncodes) {
  std::string line = EncodeEvent({.Token = "t", .Error = "bad \xff text", .Finished = true});
  auto e = DecodeEvent(line);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->Finished);
}

// An empty error on success, so each decoder can be called through one signature.
template <typename T>
base::Error ErrorOf(const base::Result<T>& r) {
  return r ? base::Error() : r.error();
}

// Junk in a job file, a request frame or an event line: the error keeps the reader's
// reason and position but repeats only a few bytes of the junk, as printable UTF-8, since
// the text goes to standard error, into the final event and into the support log.
TEST(Decoders, JunkGivesAShortPrintableError) {
  using Decode = std::function<base::Error(std::string_view)>;
  struct Decoder {
    const char* name;
    Decode decode;
    std::string prefix;
    // The event decoder accepts unknown keys, so cases about unknown keys are run only against the
    // strict decoders.
    bool strict;  // refuses keys it does not know
  } decoders[] = {
      {"job", [](std::string_view d) { return ErrorOf(DecodeJob(d)); }, "invalid USB writer data: ", true},
      {"request", [](std::string_view d) { return ErrorOf(DecodeRequest(d)); }, "invalid USB writer data: ", true},
      {"event", [](std::string_view d) { return ErrorOf(DecodeEvent(d)); }, "invalid USB writer event: ", false},
  };
  // 200,000 bytes of junk, far beyond what any message may repeat.
  const std::string junk(200'000, 'j');
  auto repeated = [](std::string_view character, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += character;
    return s;
  };
  // 50,000 two-byte characters, 100,000 bytes in all.
  const std::string accented = repeated("\xC3\xA9", 50'000);  // é, two bytes
  // Three and four bytes: longer than an excerpt, so that a cut can fall after each inner byte.
  const std::string cjk = repeated("日", 40);
  const std::string emoji = repeated("\U0001F600", 40);
  struct Case {
    const char* name;
    std::string data;
    std::string reason;    // the reader's own words
    std::string position;  // empty where the reader names none
    // The expected columns sit one past the last byte read: {"token":" is 10 bytes, so 120 bytes
    // of cjk end at byte 130 and the column is 131. The "last read" excerpts fit the last 32 bytes
    // read, shortened to a character boundary: 32 bytes back from byte 120 of cjk falls after byte
    // 1 of a character, so 2 bytes are dropped and 30 remain. Key excerpts fit the first 32 bytes,
    // shortened the same way, then "...".
    bool strict_only = false;
  } cases[] = {
      {"huge string then a control character", R"({"token":")" + junk + "\x01\"}",
       "invalid string: control character U+0001 (SOH) must be escaped", "line 1, column 200011"},
      {"bytes that are not UTF-8", R"({"token":")" + junk + "\xFF\xFE\x80\"}", "invalid string: ill-formed UTF-8 byte",
       "line 1, column 200011"},
      {"raw line breaks", "{\n\"token\":\"" + junk + "\n\"}", "invalid string: control character U+000A (LF)",
       "line 3, column 0"},
      {"truncated inside a string", R"({"token":")" + accented, "invalid string: missing closing quote",
       "line 1, column 100011"},
      {"number beyond every float", R"({"done":1)" + std::string(400, '0') + "}", "number overflow parsing", ""},
      {"huge unknown key with control characters", "{\"\\u0001\\n" + junk + "\\u001b\xC3\xA9\":1}",
       "unknown field \"\\x01\\x0A", "", true},
      // U+009B starts a terminal control sequence; U+2028 ends a line in a text viewer.
      {"unknown key that would steer a terminal", R"({"\u009b2J\u2028next line":1})",
       "unknown field \"\\xC2\\x9B2J\\xE2\\x80\\xA8next line\"", "", true},
      // The excerpts are cut at a character boundary even where the cut would fall inside one.
      {"truncated inside a string, cut inside a character", R"({"token":")" + accented + "x",
       "; last read: '..." + accented.substr(0, 30) + "x'", "line 1, column 100012"},
      {"huge unknown key, cut inside a character", R"({"x)" + accented + R"(":1})",
       "unknown field \"x" + accented.substr(0, 30) + "...\"", "", true},
      // A cut after any inner byte of a three- or four-byte character drops the whole
      // character, in the input read so far and in a key alike.
      {"truncated inside a string, cut after byte 1 of 日", R"({"token":")" + cjk,
       "; last read: '..." + cjk.substr(0, 30) + "'", "line 1, column 131"},
      {"truncated inside a string, cut after byte 2 of 日", R"({"token":")" + cjk + "x",
       "; last read: '..." + cjk.substr(0, 30) + "x'", "line 1, column 132"},
      {"truncated inside a string, cut after byte 1 of U+1F600", R"({"token":")" + emoji + "x",
       "; last read: '..." + emoji.substr(0, 28) + "x'", "line 1, column 172"},
      {"truncated inside a string, cut after byte 2 of U+1F600", R"({"token":")" + emoji + "xy",
       "; last read: '..." + emoji.substr(0, 28) + "xy'", "line 1, column 173"},
      {"truncated inside a string, cut after byte 3 of U+1F600", R"({"token":")" + emoji + "xyz",
       "; last read: '..." + emoji.substr(0, 28) + "xyz'", "line 1, column 174"},
      {"long unknown key, cut after byte 1 of 日", R"({"x)" + cjk + R"(":1})",
       "unknown field \"x" + cjk.substr(0, 30) + "...\"", "", true},
      {"long unknown key, cut after byte 2 of 日", R"({")" + cjk + R"(":1})",
       "unknown field \"" + cjk.substr(0, 30) + "...\"", "", true},
      {"long unknown key, cut after byte 1 of U+1F600", R"({"xyz)" + emoji + R"(":1})",
       "unknown field \"xyz" + emoji.substr(0, 28) + "...\"", "", true},
      {"long unknown key, cut after byte 2 of U+1F600", R"({"xy)" + emoji + R"(":1})",
       "unknown field \"xy" + emoji.substr(0, 28) + "...\"", "", true},
      {"long unknown key, cut after byte 3 of U+1F600", R"({"x)" + emoji + R"(":1})",
       "unknown field \"x" + emoji.substr(0, 28) + "...\"", "", true},
  };
  for (const Decoder& d : decoders) {
    for (const Case& c : cases) {
      if (c.strict_only && !d.strict) continue;
      SCOPED_TRACE(std::string(d.name) + ": " + c.name);
      base::Error err = d.decode(c.data);
      ASSERT_TRUE(err);
      const std::string& text = err.message();
      // Every message keeps the prefix, stays under 400 bytes, converts to UTF-16 and so is valid
      // UTF-8, has no byte below 0x20, and contains the reason and the position.
      EXPECT_TRUE(text.starts_with(d.prefix)) << text;
      EXPECT_LT(text.size(), 400u) << text;
      EXPECT_TRUE(base::UTF16FromUTF8(text)) << text;
      EXPECT_TRUE(std::ranges::none_of(text, [](char ch) { return static_cast<unsigned char>(ch) < 0x20; })) << text;
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
      EXPECT_NE(text.find(c.position), std::string::npos) << text;
    }
  }
}

// Arguments without spaces or tabs stay as they are, and an empty one becomes "". Spaces or tabs
// add surrounding quotes. A quote gets a backslash, and backslashes before it are doubled.
// Trailing backslashes are doubled only when closing quotes follow them.
TEST(WindowsQuoting, CommandLineRules) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", R"("")"},
      {R"(C:\Temp\tarlume-worker-1\request.json)", R"(C:\Temp\tarlume-worker-1\request.json)"},
      {R"(C:\Users\Ann Lee\AppData\request.json)", R"("C:\Users\Ann Lee\AppData\request.json")"},
      {"a\tb", "\"a\tb\""},
      {R"(a"b)", R"(a\"b)"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(a b\)", R"("a b\\")"},
      {R"(a b\\)", R"("a b\\\\")"},
      {R"(a\\b c)", R"("a\\b c")"},
      {R"(x\)", R"(x\)"},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteWindowsArg(c.in), c.out) << c.in;
  // The worker's parameters are --worker followed by the quoted job path.
  EXPECT_EQ(WorkerParameters(R"(C:\A B\request.json)"), R"(--worker "C:\A B\request.json")");
}

// Gives the index just past the first complete value, after leading white space; braces and
// escaped quotes inside strings do not count, and an incomplete or missing value gives nullopt.
TEST(JsonValueEnd, FindsTheEndOfOneObject) {
  struct Case {
    std::string data;
    std::optional<std::size_t> end;
  } cases[] = {
      {"{}", 2},
      {"  {\"a\":\"}\"}\n{", 11},
      {R"({"a":"\"}"})", 11},
      {R"({"a":[{}]})", 10},
      {"{", std::nullopt},
      {"   ", std::nullopt},
      {"123", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonValueEnd(c.data), c.end) << c.data;
}

// The same inputs give the same proof, while changing the prover, the order of the nonces or the
// token changes it.
TEST(TokenProof, DependsOnDirectionNoncesAndToken) {
  base::Bytes token(32, 7), other(32, 8), a(32, 1), b(32, 2);
  auto w = TokenProof(token, Prover::kWorker, a, b);
  EXPECT_EQ(w, TokenProof(token, Prover::kWorker, a, b));
  EXPECT_NE(w, TokenProof(token, Prover::kInterface, a, b));
  EXPECT_NE(w, TokenProof(token, Prover::kWorker, b, a));
  EXPECT_NE(w, TokenProof(other, Prover::kWorker, a, b));
}

}  // namespace
}  // namespace worker
