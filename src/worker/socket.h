// Loopback TCP with absolute deadlines: non-blocking sockets waited on with poll, so a
// slow peer can never stall a step beyond its deadline. Shutdown wakes a blocked call
// from any thread; the descriptor itself is closed only once no call is using it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "base/context.h"
#include "base/error.h"

namespace worker::net {

extern const base::Error ErrTimeout;  // "i/o timeout"
extern const base::Error ErrClosed;   // "use of closed network connection"
extern const base::Error ErrEOF;      // "EOF"

using Deadline = std::optional<base::Clock::time_point>;

// A socket handle as the platform knows it; -1 when there is none.
using SocketHandle = std::intptr_t;

class Conn {
 public:
  explicit Conn(SocketHandle s) : s_(s) {}
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Connects to "127.0.0.1:port" (only IPv4 loopback is ever dialled) before the deadline.
  static base::Result<std::unique_ptr<Conn>> Dial(const std::string& address, base::Clock::time_point deadline);

  // Deadlines apply to calls already waiting as well as to later ones.
  void SetReadDeadline(Deadline d);
  void SetWriteDeadline(Deadline d);

  // At least one byte, or a failure (ErrEOF at the end of the stream).
  base::Result<std::size_t> Read(std::span<std::uint8_t> buf);
  base::Error ReadFull(std::span<std::uint8_t> buf);
  base::Error WriteAll(std::span<const std::uint8_t> buf);

  // Wakes every blocked call; later calls fail with ErrClosed. Safe from any thread.
  void Close();

 private:
  friend class Listener;
  bool Enter();
  void Leave();
  base::Error Wait(bool write, const std::atomic<std::int64_t>& deadline);

  std::mutex mu_;
  int users_ = 0;
  bool closed_ = false;
  SocketHandle s_;
  std::atomic<std::int64_t> read_deadline_{0};  // steady-clock ticks; 0 means none
  std::atomic<std::int64_t> write_deadline_{0};
};

class Listener {
 public:
  explicit Listener(SocketHandle s, std::string address) : conn_(s), address_(std::move(address)) {}
  // Listens on "127.0.0.1" at a port the system picks.
  static base::Result<std::unique_ptr<Listener>> Listen();
  // "127.0.0.1:port".
  const std::string& Address() const { return address_; }
  // Blocks until a connection arrives or Close is called (ErrClosed).
  base::Result<std::unique_ptr<Conn>> Accept();
  void Close() { conn_.Close(); }

 private:
  Conn conn_;  // shares the close-while-in-use rules
  std::string address_;
};

}  // namespace worker::net
