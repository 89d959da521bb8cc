/*
 * Platform layer behind the socket logic for Windows, built on Winsock with the same contract as
 * the POSIX one: one non-blocking call per function, results as an error, a would-block mark or a
 * value. Startup must succeed before the first socket is made; it starts Winsock once per process
 * and keeps that outcome. Sockets are created without handle inheritance and switched to
 * non-blocking mode, and accepted sockets get the same switch, so waiting happens only in Poll
 * through WSAPoll.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <string>

#include "worker/socket_sys.h"

namespace worker::net::sys {

namespace {

// Winsock codes go into messages as numbers, read "op: winsock error N".
base::Error WsaError(const char* op, int code) { return base::Errorf("{}: winsock error {}", op, code); }

// SocketHandle is wide enough to hold a SOCKET, so the cast back loses nothing.
SOCKET S(SocketHandle s) { return static_cast<SOCKET>(s); }

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// FIONBIO with a nonzero value switches the socket to non-blocking mode.
bool SetNonBlocking(SOCKET s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

}  // namespace

base::Error Startup() {
  static std::once_flag once;
  static int result = 0;
  // WSAStartup runs at most once; every later call reports the first outcome again, so a failed
  // start stays failed for the process.
  std::call_once(once, [] {
    WSADATA data;
    result = ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result != 0) return WsaError("WSAStartup", result);
  return {};
}

base::Result<SocketHandle> NewSocket() {
  SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return base::Fail(WsaError("socket", ::WSAGetLastError()));
  // A socket left blocking would stall callers, so it is closed and the error code, read before
  // closesocket can overwrite it, is returned.
  if (!SetNonBlocking(s)) {
    int code = ::WSAGetLastError();
    ::closesocket(s);
    return base::Fail(WsaError("socket", code));
  }
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return static_cast<SocketHandle>(s);
}

base::Result<std::uint16_t> BindLoopbackAndListen(SocketHandle s) {
  // No other process may bind the same port while the interface listens.
  BOOL one = TRUE;
  ::setsockopt(S(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in a = Loopback(0);
  // Port 0 lets the system choose; getsockname below reads the choice back, and 16 is the backlog.
  if (::bind(S(s), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    return base::Fail(WsaError("listen tcp4 127.0.0.1:0", ::WSAGetLastError()));
  }
  if (::listen(S(s), 16) != 0) return base::Fail(WsaError("listen tcp4 127.0.0.1:0", ::WSAGetLastError()));
  int len = sizeof a;
  if (::getsockname(S(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return base::Fail(WsaError("getsockname", ::WSAGetLastError()));
  }
  return ntohs(a.sin_port);
}

base::Result<bool> StartConnect(SocketHandle s, std::uint16_t port) {
  sockaddr_in a = Loopback(port);
  if (::connect(S(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  int code = ::WSAGetLastError();
  // Either code means the connect is still going on; the caller polls for writability, then calls
  // FinishConnect.
  if (code == WSAEWOULDBLOCK || code == WSAEINPROGRESS) return false;
  return base::Fail(WsaError("connect", code));
}

base::Error FinishConnect(SocketHandle s) {
  int err = 0;
  int len = sizeof err;
  // SO_ERROR holds the connect's result; a nonzero value is passed up as a Winsock code.
  if (::getsockopt(S(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) {
    return WsaError("connect", ::WSAGetLastError());
  }
  if (err != 0) return WsaError("connect", err);
  return {};
}

base::Result<SocketHandle> AcceptOne(SocketHandle listener) {
  for (;;) {
    SOCKET c = ::accept(S(listener), nullptr, nullptr);
    if (c != INVALID_SOCKET) {
      // An accepted socket that cannot be made non-blocking is dropped, and the loop takes the
      // next connection.
      if (!SetNonBlocking(c)) {
        ::closesocket(c);
        continue;
      }
      BOOL one = TRUE;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
      return static_cast<SocketHandle>(c);
    }
    int code = ::WSAGetLastError();
    // A connection reset before it was taken belongs to the peer, so the loop moves on to the
    // next.
    if (code == WSAECONNRESET) continue;
    // kInvalid with no error means nobody is waiting yet.
    if (code == WSAEWOULDBLOCK) return kInvalid;
    return base::Fail(WsaError("accept", code));
  }
}

IoResult Recv(SocketHandle s, std::span<std::uint8_t> buf) {
  // recv takes an int length, so a request is capped at 2^30 bytes; the caller sees a short read
  // and asks again.
  int want = static_cast<int>(std::min<std::size_t>(buf.size(), 1 << 30));
  int n = ::recv(S(s), reinterpret_cast<char*>(buf.data()), want, 0);
  // Zero bytes is end of stream.
  if (n >= 0) return {n, false, {}};
  int code = ::WSAGetLastError();
  if (code == WSAEWOULDBLOCK) return {0, true, {}};
  return {0, false, WsaError("read tcp", code)};
}

IoResult Send(SocketHandle s, std::span<const std::uint8_t> buf) {
  // Same 2^30 cap as Recv, since send takes an int length; a short write leaves the rest to the
  // caller.
  int want = static_cast<int>(std::min<std::size_t>(buf.size(), 1 << 30));
  int n = ::send(S(s), reinterpret_cast<const char*>(buf.data()), want, 0);
  // A send of zero bytes is marked would-block so the caller waits instead of spinning.
  if (n >= 0) return {n, n == 0, {}};
  int code = ::WSAGetLastError();
  if (code == WSAEWOULDBLOCK) return {0, true, {}};
  return {0, false, WsaError("write tcp", code)};
}

base::Result<bool> Poll(SocketHandle s, bool write, int timeout_ms) {
  WSAPOLLFD p{};
  p.fd = S(s);
  // POLLWRNORM and POLLRDNORM are the normal-data writable and readable events WSAPoll accepts.
  p.events = write ? POLLWRNORM : POLLRDNORM;
  int n = ::WSAPoll(&p, 1, timeout_ms);
  if (n == SOCKET_ERROR) return base::Fail(WsaError("poll", ::WSAGetLastError()));
  // Any returned event, hang-up or error included, counts as ready; the next transfer reports what
  // happened.
  return n > 0;
}

// Shutting down both directions wakes calls blocked on the socket before it is closed.
void ShutdownBoth(SocketHandle s) { ::shutdown(S(s), SD_BOTH); }
void CloseSocket(SocketHandle s) { ::closesocket(S(s)); }

}  // namespace worker::net::sys
