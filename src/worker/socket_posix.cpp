/*
 * Platform layer behind the socket logic for POSIX systems: each call makes one non-blocking
 * socket operation on IPv4 loopback and turns the outcome into an error, a would-block mark or a
 * result. Sockets get non-blocking and close-on-exec mode when created or accepted, so callers
 * never block inside these calls and must wait in Poll instead. A connect is split in two:
 * StartConnect begins it, and FinishConnect reads its outcome once Poll reports the socket
 * writable.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "worker/socket_sys.h"

namespace worker::net::sys {

namespace {

// Messages read "op: reason", with the reason from strerror for the given errno value.
base::Error Errno(const char* op, int err) { return base::Errorf("{}: {}", op, std::strerror(err)); }

// Address and port go in network byte order; port 0 lets bind pick a free port.
sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int Fd(SocketHandle s) { return static_cast<int>(s); }

// Both names are checked because a platform may give them different values.
bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

}  // namespace

// POSIX needs no library setup before sockets are used.
base::Error Startup() { return {}; }

base::Result<SocketHandle> NewSocket() {
  // Non-blocking and close-on-exec are set in the same call, so a child process started at the
  // same moment never inherits the descriptor.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Fail(Errno("socket", errno));
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return SocketHandle{fd};
}

// Port 0 leaves the choice to the system, and getsockname then reads back the port it picked; 16
// is the backlog of connections not yet accepted.
base::Result<std::uint16_t> BindLoopbackAndListen(SocketHandle s) {
  sockaddr_in a = Loopback(0);
  if (::bind(Fd(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    return base::Fail(Errno("listen tcp4 127.0.0.1:0", errno));
  if (::listen(Fd(s), 16) != 0) return base::Fail(Errno("listen tcp4 127.0.0.1:0", errno));
  socklen_t len = sizeof a;
  if (::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return base::Fail(Errno("getsockname", errno));
  return ntohs(a.sin_port);
}

base::Result<bool> StartConnect(SocketHandle s, std::uint16_t port) {
  sockaddr_in a = Loopback(port);
  // Loopback may connect at once (true); EINPROGRESS, and EINTR with the connect still going on,
  // yield false so the caller polls for writability.
  if (::connect(Fd(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  if (errno == EINPROGRESS || errno == EINTR) return false;
  return base::Fail(base::Error::New(std::strerror(errno)));
}

base::Error FinishConnect(SocketHandle s) {
  int err = 0;
  socklen_t len = sizeof err;
  // SO_ERROR holds the outcome of the pending connect; zero means it succeeded.
  if (::getsockopt(Fd(s), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return base::Error::New(std::strerror(errno));
  if (err != 0) return base::Error::New(std::strerror(err));
  return {};
}

base::Result<SocketHandle> AcceptOne(SocketHandle listener) {
  for (;;) {
    // accept4 gives the accepted socket the same non-blocking, close-on-exec mode as NewSocket.
    int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return SocketHandle{fd};
    }
    // A connection reset before it was taken is the peer's affair, not the listener's.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    // kInvalid with no error tells the caller nobody is waiting yet, so it polls and tries again.
    if (WouldBlock(errno)) return kInvalid;
    return base::Fail(Errno("accept", errno));
  }
}

IoResult Recv(SocketHandle s, std::span<std::uint8_t> buf) {
  for (;;) {
    ssize_t n = ::recv(Fd(s), buf.data(), buf.size(), 0);
    // A zero count is end of stream, passed up as n == 0 rather than as an error.
    if (n >= 0) return {n, false, {}};
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) return {0, true, {}};
    return {0, false, Errno("read tcp", errno)};
  }
}

IoResult Send(SocketHandle s, std::span<const std::uint8_t> buf) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that would end
    // the process.
    ssize_t n = ::send(Fd(s), buf.data(), buf.size(), MSG_NOSIGNAL);
    // A send that moves no bytes is marked would-block, so the caller waits instead of looping
    // without progress.
    if (n >= 0) return {n, n == 0, {}};
    if (errno == EINTR) continue;
    if (WouldBlock(errno)) return {0, true, {}};
    return {0, false, Errno("write tcp", errno)};
  }
}

base::Result<bool> Poll(SocketHandle s, bool write, int timeout_ms) {
  pollfd p{Fd(s), static_cast<short>(write ? POLLOUT : POLLIN), 0};
  int n = ::poll(&p, 1, timeout_ms);
  if (n < 0) {
    // An interrupted poll reports not ready, the same as a timeout.
    if (errno == EINTR) return false;
    return base::Fail(Errno("poll", errno));
  }
  // Hang-up and errors count as ready: the next call reports what happened.
  return n > 0;
}

// Shutting down both directions wakes any call blocked on this socket while leaving the descriptor
// open.
void ShutdownBoth(SocketHandle s) { ::shutdown(Fd(s), SHUT_RDWR); }
void CloseSocket(SocketHandle s) { ::close(Fd(s)); }

}  // namespace worker::net::sys
