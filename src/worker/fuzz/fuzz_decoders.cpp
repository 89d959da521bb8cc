// libFuzzer target for everything the worker and the interface decode from the other
// side: the job file, the request frame and the event lines; plus the command-line
// quoting, checked against the Windows parsing rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "worker/protocol.h"

namespace {

// One argument read back by the rules CommandLineToArgvW applies after the program name.
std::string ParseWindowsArg(std::string_view s) {
  std::string out;
  bool quoted = false;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\\') {
      std::size_t n = 0;
      while (i < s.size() && s[i] == '\\') ++n, ++i;
      if (i < s.size() && s[i] == '"') {
        out.append(n / 2, '\\');
        if (n % 2) {
          out += '"';
          ++i;
        }
      } else {
        out.append(n, '\\');
      }
      continue;
    }
    if (s[i] == '"') {
      quoted = !quoted;
      ++i;
      continue;
    }
    if (!quoted && (s[i] == ' ' || s[i] == '\t')) std::abort();  // the argument was split
    out += s[i++];
  }
  return out;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// A refusal repeats little of the input, as printable UTF-8: it goes to standard error, the
// final event and the support log.
template <typename T>
void CheckRefusal(const base::Result<T>& r) {
  if (!r) Check(r.error().message().size() < 400 && base::PrintableUTF8(r.error().message()) == r.error().message());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  CheckRefusal(worker::DecodeJob(text));
  CheckRefusal(worker::DecodeRequest(text));
  CheckRefusal(worker::DecodeEvent(text));
  if (auto job = worker::DecodeJob(text)) {
    // Whatever decodes must encode and decode to the same record.
    if (auto again = worker::EncodeJob(*job)) {
      auto back = worker::DecodeJob(*again);
      Check(back.has_value() && back->Request == job->Request && back->Address == job->Address &&
            back->Token == job->Token && back->Session == job->Session && back->Probe == job->Probe);
    }
    (void)worker::CheckJobConnection(*job);
  }
  if (auto request = worker::DecodeRequest(text)) {
    auto body = worker::EncodeRequest(*request);
    if (body) Check(worker::DecodeRequest(*body).value_or(worker::WireRequest{}) == *request);
  }
  if (auto end = worker::JsonValueEnd(text)) {
    Check(*end <= text.size());
    (void)worker::DecodeEvent(text.substr(0, *end));
  }
  if (size >= 4) {
    auto n = worker::DecodeFrameLength(data);
    if (n) Check(*n >= 1 && *n <= worker::kMaxMessage);
  }
  if (text.find('\0') == std::string_view::npos) {
    Check(ParseWindowsArg(worker::QuoteWindowsArg(text)) == text);
  }
  return 0;
}
