// The token handshake on a fresh connection. Each side sends a fresh nonce and answers
// the other's nonce with an HMAC keyed by the token, so the token itself never travels
// and a stray local connection learns nothing from the interface.
#pragma once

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
  base::Error Verify();
  base::Error Answer();

 private:
  net::Conn& conn_;
  base::Bytes token_;
  base::Bytes worker_nonce_;
  base::Bytes interface_nonce_;
};

}  // namespace worker
