/*
 * Non-blocking loopback TCP connections and a listener built on the sys layer. Read, WriteAll and
 * Accept each register as a user through Enter and Leave. Close shuts the socket down at once but
 * leaves the final close of the handle to the last user to leave, so another thread may close a
 * connection that is blocked. Waits poll in slices of at most 200 ms and recheck closure and the
 * atomic deadline on each slice, so a Close or a new deadline from another thread takes effect
 * within one slice.
 */
#include "worker/socket.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/number.h"
#include "worker/socket_sys.h"

namespace worker::net {

const base::Error ErrTimeout = base::Error::New("i/o timeout");
const base::Error ErrClosed = base::Error::New("use of closed network connection");
const base::Error ErrEOF = base::Error::New("EOF");

namespace {

// Poll in bounded slices so a shutdown that some platform does not signal through poll
// still ends the wait promptly.
constexpr int kSliceMs = 200;

// Zero means no deadline, so a real deadline is stored as at least 1 and is never read as none.
std::int64_t Ticks(Deadline d) {
  if (!d) return 0;
  return std::max<std::int64_t>(1, d->time_since_epoch().count());
}

}  // namespace

Conn::~Conn() {
  if (s_ != sys::kInvalid) sys::CloseSocket(s_);
}

void Conn::SetReadDeadline(Deadline d) { read_deadline_.store(Ticks(d)); }
void Conn::SetWriteDeadline(Deadline d) { write_deadline_.store(Ticks(d)); }

bool Conn::Enter() {
  std::lock_guard lock(mu_);
  if (closed_) return false;
  ++users_;
  return true;
}

void Conn::Leave() {
  std::lock_guard lock(mu_);
  // The last user to leave after Close performs the deferred close.
  if (--users_ == 0 && closed_ && s_ != sys::kInvalid) {
    sys::CloseSocket(s_);
    s_ = sys::kInvalid;
  }
}

void Conn::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return;
  closed_ = true;
  if (s_ == sys::kInvalid) return;
  // The shutdown wakes a thread that is blocked in poll or recv on this socket.
  sys::ShutdownBoth(s_);
  if (users_ == 0) {
    sys::CloseSocket(s_);
    s_ = sys::kInvalid;
  }
}

// Example: with 450 ms left it polls for 200, 200 and then 50 ms (ceil rounds 49.2 up) before
// reporting ErrTimeout.
base::Error Conn::Wait(bool write, const std::atomic<std::int64_t>& deadline) {
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return ErrClosed;
    }
    int timeout = kSliceMs;
    if (std::int64_t d = deadline.load()) {
      auto left = base::Clock::time_point(base::Clock::duration(d)) - base::Clock::now();
      if (left <= base::Clock::duration::zero()) return ErrTimeout;
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
      timeout = static_cast<int>(std::min<std::int64_t>(ms, kSliceMs));
    }
    auto ready = sys::Poll(s_, write, timeout);
    if (!ready) return ready.error();
    if (*ready) return {};
  }
}

base::Result<std::size_t> Conn::Read(std::span<std::uint8_t> buf) {
  if (!Enter()) return base::Fail(ErrClosed);
  struct Guard {
    Conn* c;
    ~Guard() { c->Leave(); }
  } guard{this};
  for (;;) {
    // The call is tried first; the code waits only when it would block.
    sys::IoResult r = sys::Recv(s_, buf);
    if (r.err) {
      std::lock_guard lock(mu_);
      // Once closed, every failure is reported as ErrClosed, so callers recognise a shutdown by
      // identity.
      return base::Fail(closed_ ? ErrClosed : r.err);
    }
    if (!r.would_block) {
      // Zero bytes without an error means the peer closed in order.
      if (r.n == 0) {
        std::lock_guard lock(mu_);
        return base::Fail(closed_ ? ErrClosed : ErrEOF);
      }
      return static_cast<std::size_t>(r.n);
    }
    if (base::Error err = Wait(false, read_deadline_)) return base::Fail(err);
  }
}

// An empty buffer returns success without reading.
base::Error Conn::ReadFull(std::span<std::uint8_t> buf) {
  std::size_t got = 0;
  while (got < buf.size()) {
    auto n = Read(buf.subspan(got));
    if (!n) return n.error();
    got += *n;
  }
  return {};
}

base::Error Conn::WriteAll(std::span<const std::uint8_t> buf) {
  if (!Enter()) return ErrClosed;
  struct Guard {
    Conn* c;
    ~Guard() { c->Leave(); }
  } guard{this};
  std::size_t sent = 0;
  while (sent < buf.size()) {
    sys::IoResult r = sys::Send(s_, buf.subspan(sent));
    if (r.err) {
      std::lock_guard lock(mu_);
      return closed_ ? ErrClosed : r.err;
    }
    if (!r.would_block) {
      sent += static_cast<std::size_t>(r.n);
      continue;
    }
    if (base::Error err = Wait(true, write_deadline_)) return err;
  }
  return {};
}

base::Result<std::unique_ptr<Conn>> Conn::Dial(const std::string& address, base::Clock::time_point deadline) {
  auto colon = address.rfind(':');
  if (colon == std::string::npos || address.substr(0, colon) != "127.0.0.1") {
    return base::Fail(base::Errorf("dial tcp {}: only the IPv4 loopback address is allowed", address));
  }
  std::optional<unsigned> port = base::ParseWhole<unsigned>(std::string_view(address).substr(colon + 1));
  if (!port || *port == 0 || *port > 65535) {
    return base::Fail(base::Errorf("dial tcp {}: invalid port", address));
  }
  if (base::Error err = sys::Startup()) return base::Fail(err);
  auto s = sys::NewSocket();
  if (!s) return base::Fail(s.error());
  auto conn = std::make_unique<Conn>(*s);
  // A connect still in progress completes once the socket becomes writable within the deadline;
  // FinishConnect then reports its outcome.
  auto done = sys::StartConnect(*s, static_cast<std::uint16_t>(*port));
  if (!done) return base::Fail(base::Errorf("dial tcp {}: {}", address, done.error()));
  if (!*done) {
    conn->write_deadline_.store(Ticks(deadline));
    if (base::Error err = conn->Wait(true, conn->write_deadline_)) {
      return base::Fail(base::Errorf("dial tcp {}: {}", address, err));
    }
    // The dial deadline is cleared so that later writes start without one.
    conn->write_deadline_.store(0);
    if (base::Error err = sys::FinishConnect(*s)) return base::Fail(base::Errorf("dial tcp {}: {}", address, err));
  }
  return conn;
}

base::Result<std::unique_ptr<Listener>> Listener::Listen() {
  if (base::Error err = sys::Startup()) return base::Fail(err);
  auto s = sys::NewSocket();
  if (!s) return base::Fail(s.error());
  auto port = sys::BindLoopbackAndListen(*s);
  if (!port) {
    // No Conn owns the socket yet, so it is closed by hand.
    sys::CloseSocket(*s);
    return base::Fail(port.error());
  }
  return std::make_unique<Listener>(*s, "127.0.0.1:" + std::to_string(*port));
}

base::Result<std::unique_ptr<Conn>> Listener::Accept() {
  // The listening socket lives in a Conn, so Close and Accept share the same user counting and
  // wake-up.
  if (!conn_.Enter()) return base::Fail(ErrClosed);
  struct Guard {
    Conn* c;
    ~Guard() { c->Leave(); }
  } guard{&conn_};
  for (;;) {
    auto s = sys::AcceptOne(conn_.s_);
    if (!s) {
      std::lock_guard lock(conn_.mu_);
      return base::Fail(conn_.closed_ ? ErrClosed : s.error());
    }
    // kInvalid means no connection is waiting yet; the loop waits for readability and tries again.
    if (*s != sys::kInvalid) return std::make_unique<Conn>(*s);
    if (base::Error err = conn_.Wait(false, conn_.read_deadline_)) return base::Fail(err);
  }
}

}  // namespace worker::net
