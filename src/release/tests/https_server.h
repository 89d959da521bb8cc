// A real HTTPS server on a loopback address of its own, port 443, with a test CA and a
// certificate made at start-up. Each handler writes raw HTTP, so tests can send wrong
// lengths, break connections or stall.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_https {

struct Request {
  std::string method;
  std::string path;  // with the query
  std::string headers;
};

class Conn {
 public:
  virtual ~Conn() = default;
  virtual bool Write(std::string_view bytes) = 0;
  // Ends the TLS session properly, so the body ends cleanly.
  virtual void CloseClean() = 0;
  // Drops the connection without a TLS close: the client sees a broken transfer.
  virtual void Reset() = 0;
  // Blocks until the server stops (a stall).
  virtual void Stall() = 0;
};

using Handler = std::function<void(Conn&, const Request&)>;

class Server {
 public:
  Server();  // aborts the test process when no address can be bound
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& host() const { return host_; }  // "127.x.y.z"
  std::string URL(std::string_view path) const { return "https://" + host_ + std::string(path); }
  const std::string& ca_file() const { return ca_file_; }

  void Handle(const std::string& path, Handler handler);
  // While set, new connections are accepted but the TLS handshake never starts.
  void StallHandshakes(bool stall);
  int Connections();
  int Hits(const std::string& path);

  static std::string Response(int status, std::string_view body, bool with_length = true,
                              std::string_view extra_headers = {});
  // A handler that answers 200 with `body` (declared length when asked) and closes cleanly.
  static Handler Body(std::string body, bool with_length = true);
  static Handler Redirect(std::string location, int status = 302);

 private:
  struct Impl;
  void Serve(int fd);
  std::unique_ptr<Impl> impl_;
  std::string host_;
  std::string ca_file_;
};

}  // namespace testing_https
