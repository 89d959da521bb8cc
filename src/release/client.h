// The HTTPS client of the release component, on libcurl: HTTPS only, TLS 1.2 or later,
// verification on, redirects followed by our own code and approved one by one, and
// cancellation through the context at any moment.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace release {

struct ClientLimits {
  std::chrono::milliseconds handshake{15'000};   // connecting and the TLS handshake
  std::chrono::milliseconds header{30'000};      // from sending a request to its response headers
  std::chrono::milliseconds request{7'200'000};  // a whole request: redirects, headers and body
};

// Recognises failures of the network itself: name lookup, connecting, reading or writing
// the connection, a connection that ended early, a time limit.
extern const base::Kind kNetworkFailure;
extern const base::Error ErrTooManyRedirects;  // "too many redirects"

// Receives the final response of a request. An error returned from either call ends the
// request and is returned by Client::Get unchanged.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // content_length is empty when the response declares none.
  virtual base::Error OnHeaders(long status, std::optional<std::int64_t> content_length) = 0;
  virtual base::Error OnData(std::span<const std::uint8_t> data) = 0;
};

// One client per fetch or download; its redirects must stay on `host`.
class Client {
 public:
  explicit Client(std::string host, ClientLimits limits = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // GET `url`. A context that ends returns its own error, never wrapped.
  base::Error Get(const base::Context& ctx, const std::string& url, ResponseSink& sink);
  // Drops kept connections, so the next request opens a fresh one.
  void CloseIdleConnections();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace release
