/*
 * Runs HTTPS GETs through one libcurl easy handle driven by a multi handle, so the loop can poll
 * in steps of up to 100 ms, watch the context and enforce a header timeout. Client::Get calls
 * Impl::Hop1 once per hop. The OnHeader and OnWrite callbacks fill a Hop with the status, the
 * Location and any error of our own, and hand only a final response's headers and body to the
 * ResponseSink. curl does not follow redirects: Get resolves each Location against the current
 * URL, checks it against the client's host, and repeats under one overall deadline.
 */
#include "release/client.h"

#include <curl/curl.h>

#include <cctype>
#include <string_view>
#include <mutex>

#include "config/config.h"
#include "release/url.h"
#include "release/verify.h"

namespace release {

const base::Kind kNetworkFailure{"network failure"};
const base::Error ErrTooManyRedirects = base::Error::New("too many redirects");

namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init runs at most once per process, whichever Client prepares first; its result is
// not checked.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Decides whether a curl error carries the kNetworkFailure kind; TLS verification and protocol
// errors do not.
bool IsNetworkFailure(CURLcode code, long os_errno) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return true;
    case CURLE_SSL_CONNECT_ERROR:
      return os_errno != 0;  // a broken connection during the handshake, not a refused one
    default:
      return false;
  }
}

// Only the text is lowered, so the prefix must already be lower case, as "location:" is.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// What one hop of a request learns while curl runs.
struct Hop {
  ResponseSink* sink = nullptr;
  const base::Context* ctx = nullptr;
  CURL* easy = nullptr;
  std::string url;
  long status = 0;
  bool headers_done = false;
  bool redirect = false;
  std::string location;
  base::Error stopped;  // our own reason for ending the transfer
};

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  std::string_view line(data, size * n);
  if (hop->headers_done) return size * n;  // trailers after a chunked body
  if (line.starts_with("HTTP/")) {
    // Each status line begins a new response, as when 100 Continue precedes 200. The Location is
    // cleared so one from an earlier response does not carry over.
    hop->location.clear();
    auto sp = line.find(' ');
    // Reads the three characters after the first space: "HTTP/1.1 301 Moved" gives 301, and a line
    // without a space gives 0.
    hop->status = sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    return size * n;
  }
  if (line == "\r\n" || line == "\n") {
    if (hop->status < 200) return size * n;  // an informational response; the real one follows
    hop->headers_done = true;
    // A redirect status without a Location is treated as the final response and passed to the
    // sink.
    if (IsRedirect(hop->status) && !hop->location.empty()) {
      hop->redirect = true;
      return size * n;
    }
    curl_off_t length = -1;
    // curl reports -1 when the response declares no length, which becomes an empty optional.
    curl_easy_getinfo(hop->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::int64_t> declared;
    if (length >= 0) declared = length;
    if (auto err = hop->sink->OnHeaders(hop->status, declared)) {
      hop->stopped = err;
      // Returning fewer bytes than given aborts the transfer; stopped keeps the reason, so Hop1
      // returns it instead of curl's write error.
      return 0;
    }
    return size * n;
  }
  if (StartsWithNoCase(line, "location:")) {
    // Skips the nine characters of "location:", then trims spaces, tabs and the line ending.
    std::string_view v = line.substr(9);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
      v.remove_suffix(1);
    hop->location = std::string(v);
  }
  return size * n;
}

size_t OnWrite(char* data, size_t size, size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  // Aborting here ends the redirect's transfer with CURLE_WRITE_ERROR, which Hop1 accepts as
  // success when redirect is set.
  if (hop->redirect) return 0;  // the body of a redirect is not wanted
  // Only a final reply's accepted headers open the sink; libcurl hands over whatever
  // follows an informational reply such as 101 as body data.
  if (!hop->headers_done) {
    hop->stopped =
        base::Errorf("Get \"{}\": the server sent data before a final reply (HTTP {})", hop->url, hop->status);
    return 0;
  }
  // The context is checked on every chunk, so a cancel stops the body at the next write.
  if (auto err = hop->ctx->Err()) {
    hop->stopped = err;
    return 0;
  }
  if (auto err = hop->sink->OnData({reinterpret_cast<const std::uint8_t*>(data), size * n})) {
    hop->stopped = err;
    return 0;
  }
  return size * n;
}

}  // namespace

struct Client::Impl {
  std::string host;
  ClientLimits limits;
  Easy easy;
  Multi multi;
  // curl writes its detailed message here; Hop1 clears it before each hop so an old message is
  // never reported.
  char errbuf[CURL_ERROR_SIZE] = {};

  base::Error Prepare() {
    GlobalInit();
    // The handles are created on first use and then kept, so later hops and requests can reuse
    // curl's open connections; curl_easy_reset clears the options but keeps those connections.
    if (!multi) multi.reset(curl_multi_init());
    if (!easy) easy.reset(curl_easy_init());
    if (!multi || !easy) return base::Error::New("could not start the HTTPS client");
    curl_easy_reset(easy.get());
    return {};
  }

  base::Error Hop1(const base::Context& ctx, const std::string& url, Clock::time_point deadline, Hop& hop);
};

Client::Client(std::string host, ClientLimits limits) : impl_(std::make_unique<Impl>()) {
  impl_->host = std::move(host);
  impl_->limits = limits;
}

Client::~Client() = default;

void Client::CloseIdleConnections() {
  // Destroying both handles drops their kept connections; the next Prepare creates new ones.
  impl_->easy.reset();
  impl_->multi.reset();
}

base::Error Client::Impl::Hop1(const base::Context& ctx, const std::string& url, Clock::time_point deadline, Hop& hop) {
  if (auto err = Prepare()) return err;
  CURL* h = easy.get();
  hop.easy = h;
  hop.url = url;
  // Each hop gets what is left of the overall deadline, at least 1 ms, because a timeout of 0
  // would tell curl to wait with no limit.
  auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (remaining < 1) remaining = 1;
  errbuf[0] = '\0';
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Only https is allowed, both for the request and for any redirect.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (std::string ca = config::ExtraCAFile(); !ca.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.c_str());
  // Stops curl from using signals for its timeouts, which matters when several threads use curl.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.handshake.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining));
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 1L << 20);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);

  CURLM* m = multi.get();
  curl_multi_add_handle(m, h);
  struct Detach {
    CURLM* m;
    CURL* h;
    // Removing the easy handle from the multi handle on every way out of Hop1 lets the next hop
    // add it again.
    ~Detach() { curl_multi_remove_handle(m, h); }
  } detach{m, h};
  // A cancelled context wakes the poll at once.
  base::Context::Registration wake = ctx.OnDone([m] { curl_multi_wakeup(m); });

  const Clock::time_point start = Clock::now();
  base::Error local;
  for (;;) {
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(m, &running); mc != CURLM_OK) {
      return base::Errorf("Get \"{}\": {}", url, curl_multi_strerror(mc));
    }
    if (!running) break;
    if (auto err = ctx.Err()) return err;
    if (!hop.headers_done) {
      curl_off_t sent_us = 0;
      curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &sent_us);
      // The header limit is counted from the moment curl was ready to send the request, so
      // connecting and the handshake do not use it up. With header at 30 s, a server silent for 30
      // s after the request fails as a network failure.
      if (sent_us > 0 && Clock::now() - (start + std::chrono::microseconds(sent_us)) > limits.header) {
        return base::Error::New(fmt::format("Get \"{}\": timeout awaiting response headers", url), &kNetworkFailure);
      }
    }
    // Waits at most 100 ms, so the context and the header limit are checked at least that often.
    if (CURLMcode mc = curl_multi_poll(m, nullptr, 0, 100, nullptr); mc != CURLM_OK) {
      return base::Errorf("Get \"{}\": {}", url, curl_multi_strerror(mc));
    }
  }
  CURLcode code = CURLE_OK;
  int left = 0;
  // Drains every queued message and keeps only the result for this hop's handle.
  while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) code = msg->data.result;
  }
  // Our own reason is reported first and the context's error second, so a cancel comes back
  // unwrapped even though curl reports a write error.
  if (hop.stopped) return hop.stopped;
  if (auto err = ctx.Err()) return err;
  // The redirect body was deliberately cut off, so curl's write error is not a failure here.
  if (code == CURLE_WRITE_ERROR && hop.redirect) return {};
  if (code != CURLE_OK) {
    long os_errno = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
    std::string detail = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(code);
    std::string message = fmt::format("Get \"{}\": {}", url, detail);
    return base::Error::New(message, IsNetworkFailure(code, os_errno) ? &kNetworkFailure : nullptr);
  }
  // A transfer that curl finished cleanly but without a final reply's headers is reported as a
  // network failure.
  if (!hop.headers_done) return base::Error::New(fmt::format("Get \"{}\": no response", url), &kNetworkFailure);
  return {};
}

base::Error Client::Get(const base::Context& ctx, const std::string& raw_url, ResponseSink& sink) {
  if (auto err = ctx.Err()) return err;
  // One deadline covers every hop, so redirects do not extend the time allowed for a request.
  const Clock::time_point deadline = Clock::now() + impl_->limits.request;
  std::string url = raw_url;
  for (int requests = 1;; ++requests) {
    Hop hop;
    hop.sink = &sink;
    hop.ctx = &ctx;
    if (auto err = impl_->Hop1(ctx, url, deadline, hop)) return err;
    if (!hop.redirect) return {};

    // The Location is resolved against the URL just requested, so relative Locations work.
    auto current = ParseURL(url);
    if (!current) return current.error();
    auto next = ResolveReference(*current, hop.location);
    if (!next)
      return base::Errorf("Get \"{}\": failed to parse Location header \"{}\": {}", url, hop.location, next.error());
    std::string target = next->String();
    // At most four redirects are followed; the fifth is refused.
    if (requests >= 5) return base::Errorf("Get \"{}\": {}", target, ErrTooManyRedirects);
    // Every redirect target is checked against the client's host before it is requested, and the
    // error names that target.
    if (auto err = HTTPS(target, impl_->host)) return base::Errorf("Get \"{}\": {}", target, err);
    url = target;
  }
}

}  // namespace release
