// The token handshake on a fresh connection. Each side sends a fresh nonce and answers
// the other's nonce with an HMAC keyed by the token, so the handshake never sends the
// token itself and a stray local connection that has not proved it learns nothing. The
// token does travel afterwards: every event line carries it in plain text, so it guards
// only this one loopback session and is never reused.
#pragma once

#include <optional>

#include "base/crypto.h"
#include "base/error.h"
#include "worker/socket.h"

namespace worker {

extern const base::Error ErrAuthFailed;        // "USB writer authentication failed"
extern const base::Error ErrClientAuthFailed;  // "USB writer client authentication failed"

// The worker's side; it speaks first and proves first.
base::Error WorkerHandshake(net::Conn& conn, base::ByteView token);

// The interface's side, split where the worker's proof has been checked: `Verify` fails
// with ErrAuthFailed on a wrong proof, and only then may `Answer` send the interface's.
class InterfaceHandshake {
 public:
  InterfaceHandshake(net::Conn& conn, base::ByteView token) : conn_(conn), token_(token.begin(), token.end()) {}
  // A connection that has not proved the token by `deadline` fails, whatever each step's limit.
  base::Error Verify(std::optional<base::Clock::time_point> deadline = std::nullopt);
  base::Error Answer();

 private:
  net::Conn& conn_;
  base::Bytes token_;
  base::Bytes worker_nonce_;
  base::Bytes interface_nonce_;
};

}  // namespace worker
