/*
 * Tests the worker's loopback socket layer. Connect builds a listener, a dialed client and the
 * server end it accepts, and each test drives reads, writes, deadlines or Close on that trio.
 * Failures are checked by kind through base::Is against ErrEOF, ErrTimeout and ErrClosed.
 */
#include "worker/socket.h"

#include <gtest/gtest.h>

#include <thread>

namespace worker::net {
namespace {

using namespace std::chrono_literals;

struct Pair {
  std::unique_ptr<Listener> listener;
  std::unique_ptr<Conn> client;
  std::unique_ptr<Conn> server;
};

// Dial runs before Accept, so one thread sets up both ends.
Pair Connect() {
  Pair p;
  auto l = Listener::Listen();
  EXPECT_TRUE(l);
  p.listener = std::move(*l);
  auto c = Conn::Dial(p.listener->Address(), base::Clock::now() + 5s);
  EXPECT_TRUE(c) << c.error().message();
  p.client = std::move(*c);
  auto s = p.listener->Accept();
  EXPECT_TRUE(s);
  p.server = std::move(*s);
  return p;
}

TEST(Socket, ListensOnLoopbackAndCarriesBytes) {
  Pair p = Connect();
  // rfind at position 0 matches only at the start, so this is a prefix check.
  EXPECT_EQ(p.listener->Address().rfind("127.0.0.1:", 0), 0u);
  std::string msg = "hello";
  ASSERT_FALSE(p.client->WriteAll({reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()}));
  std::uint8_t buf[5];
  ASSERT_FALSE(p.server->ReadFull(buf));
  EXPECT_EQ(std::string(buf, buf + 5), msg);
  p.client->Close();
  auto n = p.server->Read(buf);
  ASSERT_FALSE(n);
  EXPECT_TRUE(base::Is(n.error(), ErrEOF));
}

TEST(Socket, ReadDeadlineIsAbsolute) {
  Pair p = Connect();
  p.server->SetReadDeadline(base::Clock::now() + 100ms);
  std::uint8_t buf[1];
  auto n = p.server->Read(buf);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(), "i/o timeout");
  // The old absolute deadline has passed, so it must be cleared before the next read can wait for
  // the byte written below.
  p.server->SetReadDeadline(std::nullopt);
  ASSERT_FALSE(p.client->WriteAll(std::span<const std::uint8_t>(buf, 1)));
  EXPECT_TRUE(p.server->Read(buf));
}

TEST(Socket, WriteDeadlineEndsAStalledWrite) {
  Pair p = Connect();
  p.client->SetWriteDeadline(base::Clock::now() + 200ms);
  // 64 << 20 is 67,108,864 bytes. The server never reads, so the write stalls and only the
  // deadline ends it.
  std::vector<std::uint8_t> big(64 << 20);
  base::Error err = p.client->WriteAll(big);
  EXPECT_TRUE(base::Is(err, ErrTimeout)) << err.message();
}

TEST(Socket, CloseFromAnotherThreadWakesABlockedRead) {
  Pair p = Connect();
  std::thread closer([&] {
    // The sleep lets the main thread block in Read before Close runs.
    std::this_thread::sleep_for(50ms);
    p.server->Close();
  });
  std::uint8_t buf[1];
  auto n = p.server->Read(buf);
  closer.join();
  ASSERT_FALSE(n);
  EXPECT_TRUE(base::Is(n.error(), ErrClosed));
  EXPECT_TRUE(base::Is(p.server->WriteAll(std::span<const std::uint8_t>(buf, 1)), ErrClosed));
}

TEST(Socket, CloseWakesABlockedAccept) {
  auto l = Listener::Listen();
  ASSERT_TRUE(l);
  std::thread closer([&] {
    std::this_thread::sleep_for(50ms);
    (*l)->Close();
  });
  auto c = (*l)->Accept();
  closer.join();
  ASSERT_FALSE(c);
  EXPECT_TRUE(base::Is(c.error(), ErrClosed));
}

TEST(Socket, DialRefusesAnythingButIpv4Loopback) {
  // These are a hostname, a non-loopback host, port 0, port 70000 (above 65535), and no port at
  // all.
  for (const char* a : {"localhost:80", "10.0.0.1:80", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1"}) {
    EXPECT_FALSE(Conn::Dial(a, base::Clock::now() + 1s)) << a;
  }
}

TEST(Socket, DialToAClosedPortFails) {
  auto l = Listener::Listen();
  ASSERT_TRUE(l);
  std::string address = (*l)->Address();
  // Destroying the listener frees its port, so nothing accepts there.
  l->reset();
  EXPECT_FALSE(Conn::Dial(address, base::Clock::now() + 5s));
}

}  // namespace
}  // namespace worker::net
