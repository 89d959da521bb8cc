/*
 * Runs both sides of the nonce-and-proof handshake, limiting each read or write to its own
 * deadline. The worker sends its nonce, reads the interface's nonce, sends its proof, and then
 * checks the interface's proof. InterfaceHandshake mirrors those steps and keeps both nonces
 * between Verify and Answer, so Answer proves over the same pair. Proofs are 32-byte TokenProof
 * digests compared in constant time, with the worker's nonce always passed before the interface's.
 */
#include "worker/handshake.h"

#include <algorithm>
#include <chrono>

#include "worker/protocol.h"

namespace worker {

const base::Error ErrAuthFailed = base::Error::New("USB writer authentication failed");
const base::Error ErrClientAuthFailed = base::Error::New("USB writer client authentication failed");

namespace {

constexpr auto kStepLimit = std::chrono::seconds(10);

base::Error WriteWithin(net::Conn& conn, base::ByteView bytes,
                        std::optional<base::Clock::time_point> deadline = std::nullopt) {
  auto limit = base::Clock::now() + kStepLimit;
  // Each step gets 10 seconds, cut short to the caller's deadline when that comes first. The
  // deadline is cleared afterwards so later I/O is not bound by it.
  conn.SetWriteDeadline(deadline ? std::min(limit, *deadline) : limit);
  base::Error err = conn.WriteAll(bytes);
  conn.SetWriteDeadline(std::nullopt);
  return err;
}

base::Error ReadWithin(net::Conn& conn, base::Bytes& out, std::size_t n,
                       std::optional<base::Clock::time_point> deadline = std::nullopt) {
  // out is sized to exactly n bytes, and ReadFull must fill all of them.
  out.assign(n, 0);
  auto limit = base::Clock::now() + kStepLimit;
  conn.SetReadDeadline(deadline ? std::min(limit, *deadline) : limit);
  base::Error err = conn.ReadFull(out);
  conn.SetReadDeadline(std::nullopt);
  return err;
}

}  // namespace

base::Error WorkerHandshake(net::Conn& conn, base::ByteView token) {
  auto nonce = base::RandomBytes(kNonceSize);
  if (!nonce) return nonce.error();
  if (base::Error err = WriteWithin(conn, *nonce)) return err;
  base::Bytes theirs;
  // A failed read of the other side's data is reported as a client authentication failure, while
  // write errors keep their own error.
  if (ReadWithin(conn, theirs, kNonceSize)) return ErrClientAuthFailed;
  // The Prover tag differs for the two proofs, so a proof from one side cannot be sent back as the
  // other side's.
  base::Digest mine = TokenProof(token, Prover::kWorker, *nonce, theirs);
  if (base::Error err = WriteWithin(conn, mine)) return err;
  base::Bytes answer;
  if (ReadWithin(conn, answer, 32)) return ErrClientAuthFailed;
  base::Digest expected = TokenProof(token, Prover::kInterface, *nonce, theirs);
  if (!base::ConstantTimeEqual(answer, expected)) return ErrClientAuthFailed;
  return {};
}

base::Error InterfaceHandshake::Verify(std::optional<base::Clock::time_point> deadline) {
  // The worker speaks first, so the interface reads the worker's nonce before sending its own.
  if (base::Error err = ReadWithin(conn_, worker_nonce_, kNonceSize, deadline)) return err;
  auto nonce = base::RandomBytes(kNonceSize);
  if (!nonce) return nonce.error();
  interface_nonce_ = std::move(*nonce);
  if (base::Error err = WriteWithin(conn_, interface_nonce_, deadline)) return err;
  base::Bytes proof;
  if (base::Error err = ReadWithin(conn_, proof, 32, deadline)) return err;
  base::Digest expected = TokenProof(token_, Prover::kWorker, worker_nonce_, interface_nonce_);
  // Only a wrong proof yields ErrAuthFailed; the I/O failures above return their own errors.
  if (!base::ConstantTimeEqual(proof, expected)) return ErrAuthFailed;
  return {};
}

base::Error InterfaceHandshake::Answer() {
  // Uses the nonces that Verify stored; before Verify runs they are empty.
  return WriteWithin(conn_, TokenProof(token_, Prover::kInterface, worker_nonce_, interface_nonce_));
}

}  // namespace worker
