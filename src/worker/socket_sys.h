// The few socket calls that differ between POSIX and Windows; socket.cpp holds the logic.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"
#include "worker/socket.h"

namespace worker::net::sys {

inline constexpr SocketHandle kInvalid = -1;

// Outcome of one non-blocking transfer: bytes moved, or would block, or a failure.
struct IoResult {
  std::int64_t n = 0;  // > 0 bytes; 0 end of stream (receive only)
  bool would_block = false;
  base::Error err;
};

base::Error Startup();
// A new non-blocking IPv4 TCP socket.
base::Result<SocketHandle> NewSocket();
// Binds 127.0.0.1:0, listens, and yields the port.
base::Result<std::uint16_t> BindLoopbackAndListen(SocketHandle s);
// Starts a non-blocking connect to 127.0.0.1:port; true when already connected.
base::Result<bool> StartConnect(SocketHandle s, std::uint16_t port);
// The connect's outcome once the socket is writable.
base::Error FinishConnect(SocketHandle s);
// A non-blocking accept; kInvalid with no error when nobody is waiting.
base::Result<SocketHandle> AcceptOne(SocketHandle listener);
IoResult Recv(SocketHandle s, std::span<std::uint8_t> buf);
IoResult Send(SocketHandle s, std::span<const std::uint8_t> buf);
// Waits up to timeout_ms for readability (or writability); true when ready.
base::Result<bool> Poll(SocketHandle s, bool write, int timeout_ms);
void ShutdownBoth(SocketHandle s);
void CloseSocket(SocketHandle s);

}  // namespace worker::net::sys
