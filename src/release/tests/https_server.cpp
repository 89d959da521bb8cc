/*
 * Runs a loopback HTTPS server for tests. The constructor binds port 443 on a random 127.x.y.z
 * address, builds a throwaway CA and leaf certificate, writes the CA to a PEM file and starts an
 * acceptor thread. Each accepted connection gets its own thread running Serve, which completes the
 * TLS handshake, reads one request head, counts a hit for its path and calls the registered
 * Handler through a TlsConn. Handlers, hit counts, open sockets and the stall flag share one
 * mutex. The destructor sets stopping, shuts open sockets, wakes stalled waits through the
 * condition variable and joins every thread before freeing the TLS context.
 */
#include "release/tests/https_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <process.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace testing_https {

namespace {

// The few socket calls that differ between POSIX and Winsock.
#ifdef _WIN32
constexpr int kCloseOnExec = 0;
constexpr int kShutWrite = SD_SEND;
constexpr int kShutBoth = SD_BOTH;
void CloseSocket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
int AcceptSocket(int fd) {
  SOCKET s = ::accept(static_cast<SOCKET>(fd), nullptr, nullptr);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
void StartSockets() {
  static WSADATA data;
  // A function-local static makes WSAStartup run once per process.
  static int started = ::WSAStartup(MAKEWORD(2, 2), &data);
  (void)started;
}
// Only closing a listening socket ends an accept waiting on it.
void WakeListener(int fd) { CloseSocket(fd); }
// WakeListener already closed the Windows listener, so nothing is left to close here.
void CloseListener(int) {}
int ProcessId() { return ::_getpid(); }
#else
constexpr int kCloseOnExec = SOCK_CLOEXEC;
constexpr int kShutWrite = SHUT_WR;
constexpr int kShutBoth = SHUT_RDWR;
void CloseSocket(int fd) { ::close(fd); }
int AcceptSocket(int fd) { return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); }
void StartSockets() {
  std::signal(SIGPIPE, SIG_IGN);  // clients hang up on purpose in many tests
}
void WakeListener(int fd) { ::shutdown(fd, SHUT_RDWR); }
void CloseListener(int fd) { CloseSocket(fd); }
int ProcessId() { return ::getpid(); }
#endif

// Prints the message and any queued OpenSSL errors, then aborts, since setup failures have no
// caller to report to.
[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "test HTTPS server: %s\n", what);
  ERR_print_errors_fp(stderr);
  std::abort();
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct EcdsaSigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using EcdsaSig = std::unique_ptr<ECDSA_SIG, EcdsaSigFree>;

// Wine's certificate check rejects a valid ECDSA signature whose r or s is shorter than the
// key, that is begins with a zero byte (1 signature in 128 on P-256). Signing again draws a
// fresh nonce, so the server keeps only signatures whose integers are full length.
bool FullLengthSignature(X509* cert, EVP_PKEY* signer_key) {
  const ASN1_BIT_STRING* sig = nullptr;
  X509_get0_signature(&sig, nullptr, cert);
  const unsigned char* der = sig->data;
  EcdsaSig ecdsa(d2i_ECDSA_SIG(nullptr, &der, sig->length));
  if (!ecdsa) Die("signature");
  // Key size in bytes, rounded up from bits; for P-256, 256 bits give 32.
  const int key_bytes = (EVP_PKEY_get_bits(signer_key) + 7) / 8;
  return BN_num_bytes(ECDSA_SIG_get0_r(ecdsa.get())) == key_bytes &&
         BN_num_bytes(ECDSA_SIG_get0_s(ecdsa.get())) == key_bytes;
}

// Adds one X.509v3 extension from its config text, with issuer and subject set so key-identifier
// extensions can be computed.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) Die("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuer_key, const std::string& san) {
  Cert cert(X509_new());
  // Version value 2 means an X.509 v3 certificate, which extensions require.
  X509_set_version(cert.get(), 2);
  // A process-wide counter gives each certificate a distinct serial.
  static std::atomic<long> serial{1};
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // Valid from an hour ago to a day ahead, so small clock differences do not matter.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // With no issuer the certificate signs itself and serves as the CA.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  AddExt(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (issuer) {
    AddExt(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExt(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    AddExt(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    AddExt(cert.get(), signer, NID_subject_alt_name, san.c_str());
  } else {
    AddExt(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  EVP_PKEY* signer_key = issuer_key ? issuer_key : key;
  // Signs again until both integers are full length; the limit of 64 tries keeps the loop finite.
  for (int tries = 0;; ++tries) {
    if (tries == 64 || !X509_sign(cert.get(), signer_key, EVP_sha256())) Die("sign");
    if (FullLengthSignature(cert.get(), signer_key)) return cert;
  }
}

class TlsConn final : public Conn {
 public:
  TlsConn(SSL* ssl, int fd, std::atomic<bool>& stopping, std::mutex& mu, std::condition_variable& cv)
      : ssl_(ssl), fd_(fd), stopping_(stopping), mu_(mu), cv_(cv) {}
  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // Writes in pieces of at most 1 MiB so each length fits SSL_write's int count.
      int n = SSL_write(ssl_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void CloseClean() override {
    // done_ keeps CloseClean and Reset from acting twice. Serve always calls CloseClean after the
    // handler, and that call does nothing after a Reset.
    if (done_) return;
    done_ = true;
    // Sends TLS close_notify, then half-closes the socket so the client sees a clean end of data.
    SSL_shutdown(ssl_);
    ::shutdown(fd_, kShutWrite);
  }
  // Only sets a zero linger; the reset itself happens when Serve closes the socket.
  void Reset() override {
    if (done_) return;
    done_ = true;
    linger l{1, 0};  // closing the socket now sends a reset instead of an orderly close
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  }
  void Stall() override {
    // Blocks the handler thread, with the connection open and silent, until the destructor sets
    // stopping and notifies.
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return stopping_.load(); });
  }
  bool done() const { return done_; }

 private:
  SSL* ssl_;
  int fd_;
  std::atomic<bool>& stopping_;
  std::mutex& mu_;
  std::condition_variable& cv_;
  bool done_ = false;
};

}  // namespace

// listen_fd stays -1 until a bind succeeds. open_fds holds the sockets still being served so the
// destructor can shut them.
struct Server::Impl {
  SSL_CTX* ctx = nullptr;
  int listen_fd = -1;
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, Handler> handlers;
  std::map<std::string, int> hits;
  std::set<int> open_fds;
  bool stall_handshakes = false;
  int connections = 0;
  std::vector<std::thread> threads;
  std::thread acceptor;
  std::filesystem::path dir;
};

Server::Server() : impl_(std::make_unique<Impl>()) {
  StartSockets();
  // Loopback only; each test process picks its own address so parallel tests never meet.
  std::random_device rd;
  std::mt19937 rng(rd());
  // Tries up to 50 random loopback addresses, with the second octet in 1 to 254 and the last in 2
  // to 254.
  for (int tries = 0; tries < 50 && impl_->listen_fd < 0; ++tries) {
    host_ = "127." + std::to_string(rng() % 254 + 1) + "." + std::to_string(rng() % 256) + "." +
            std::to_string(rng() % 253 + 2);
    int fd = static_cast<int>(::socket(AF_INET, SOCK_STREAM | kCloseOnExec, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 443 lets URLs omit a port, and the redirect tests treat any other port as a different
    // origin.
    addr.sin_port = htons(443);
    ::inet_pton(AF_INET, host_.c_str(), &addr.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 64) == 0) {
      impl_->listen_fd = fd;
    } else {
      CloseSocket(fd);
    }
  }
  if (impl_->listen_fd < 0) Die("no loopback address on port 443 could be bound");

  Pkey ca_key(EVP_EC_gen("P-256"));
  Pkey leaf_key(EVP_EC_gen("P-256"));
  if (!ca_key || !leaf_key) Die("key generation");
  Cert ca = MakeCert(ca_key.get(), "Tarlume Test CA", nullptr, nullptr, "");
  // The leaf lists the address both as an IP entry and as a DNS entry, plus localhost.
  Cert leaf = MakeCert(leaf_key.get(), host_.c_str(), ca.get(), ca_key.get(),
                       "IP:" + host_ + ",DNS:" + host_ + ",DNS:localhost");

  // Named by address and process id so parallel servers never share a folder.
  impl_->dir = std::filesystem::temp_directory_path() / ("tarlume-https-" + host_ + "-" + std::to_string(ProcessId()));
  std::filesystem::create_directories(impl_->dir);
  ca_file_ = (impl_->dir / "ca.pem").string();
  FILE* f = std::fopen(ca_file_.c_str(), "w");
  if (!f) Die("CA file");
  PEM_write_X509(f, ca.get());
  std::fclose(f);

  impl_->ctx = SSL_CTX_new(TLS_server_method());
  // Refuses TLS versions older than 1.2.
  SSL_CTX_set_min_proto_version(impl_->ctx, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate(impl_->ctx, leaf.get()) != 1 || SSL_CTX_use_PrivateKey(impl_->ctx, leaf_key.get()) != 1) {
    Die("server certificate");
  }
  impl_->acceptor = std::thread([this] {
    for (;;) {
      // Accept fails once the destructor wakes the listener, and any other failure is retried.
      int fd = AcceptSocket(impl_->listen_fd);
      if (fd < 0) {
        if (impl_->stopping) return;
        continue;
      }
      // Checking stopping and registering under the same lock the destructor uses to set stopping
      // means every started thread is in threads and every socket in open_fds when it joins.
      std::lock_guard lock(impl_->mu);
      if (impl_->stopping) {
        CloseSocket(fd);
        return;
      }
      impl_->open_fds.insert(fd);
      impl_->threads.emplace_back([this, fd] { Serve(fd); });
    }
  });
}

Server::~Server() {
  {
    // Shutting open sockets unblocks handlers stuck in reads or writes.
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
    for (int fd : impl_->open_fds) ::shutdown(fd, kShutBoth);
  }
  // Wakes both Stall and the handshake wait in Serve.
  impl_->cv.notify_all();
  WakeListener(impl_->listen_fd);
  impl_->acceptor.join();
  // No new threads start once stopping is set.
  for (auto& t : impl_->threads) t.join();
  CloseListener(impl_->listen_fd);
  SSL_CTX_free(impl_->ctx);
  std::error_code ec;
  std::filesystem::remove_all(impl_->dir, ec);
}

void Server::Handle(const std::string& path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->handlers[path] = std::move(handler);
}

int Server::Hits(const std::string& path) {
  std::lock_guard lock(impl_->mu);
  return impl_->hits[path];
}

void Server::StallHandshakes(bool stall) {
  std::lock_guard lock(impl_->mu);
  impl_->stall_handshakes = stall;
}

int Server::Connections() {
  std::lock_guard lock(impl_->mu);
  return impl_->connections;
}

void Server::Serve(int fd) {
  {
    std::unique_lock lock(impl_->mu);
    ++impl_->connections;
    // With handshakes stalled, the connection is counted but held before SSL_accept until
    // shutdown, so clients time out in the handshake.
    if (impl_->stall_handshakes) impl_->cv.wait(lock, [&] { return impl_->stopping.load(); });
  }
  SSL* ssl = SSL_new(impl_->ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::string head;
    char buf[4096];
    // Reads until the blank line that ends the head, up to 64 KiB; any body bytes read past it are
    // ignored.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    if (auto end = head.find("\r\n\r\n"); end != std::string::npos) {
      Request req;
      auto line_end = head.find("\r\n");
      std::string line = head.substr(0, line_end);
      // Method and path are cut at the first two spaces of the request line, so a query string
      // stays part of the path.
      auto sp1 = line.find(' ');
      auto sp2 = line.find(' ', sp1 + 1);
      req.method = line.substr(0, sp1);
      req.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
      req.headers = head.substr(line_end + 2, end - line_end);
      Handler handler;
      {
        std::lock_guard lock(impl_->mu);
        // The hit is counted even with no handler registered. The handler is copied so it runs
        // outside the lock.
        ++impl_->hits[req.path];
        if (auto it = impl_->handlers.find(req.path); it != impl_->handlers.end()) handler = it->second;
      }
      TlsConn conn(ssl, fd, impl_->stopping, impl_->mu, impl_->cv);
      if (handler) {
        handler(conn, req);
      } else {
        conn.Write(Response(404, "not found\n"));
      }
      // Ends the connection cleanly unless the handler already closed or reset it.
      conn.CloseClean();
    }
  }
  SSL_free(ssl);
  std::lock_guard lock(impl_->mu);
  // Erased and closed under the lock, so the destructor never shuts a socket number that a later
  // accept has reused.
  impl_->open_fds.erase(fd);
  CloseSocket(fd);
}

// Builds a full response text. With no length sent, Connection: close marks the body as ending at
// close. extra must carry its own CRLF-ended header lines.
std::string Server::Response(int status, std::string_view body, bool with_length, std::string_view extra) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " Test\r\nConnection: close\r\n";
  if (with_length) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += extra;
  r += "\r\n";
  r += body;
  return r;
}

Handler Server::Body(std::string body, bool with_length) {
  // The body is moved into the handler, so it lives as long as the registration.
  return [body = std::move(body), with_length](Conn& c, const Request&) { c.Write(Response(200, body, with_length)); };
}

// A response with an empty body and a Location header, using whatever status the caller passes.
Handler Server::Redirect(std::string location, int status) {
  return [location = std::move(location), status](Conn& c, const Request&) {
    c.Write(Response(status, "", true, "Location: " + location + "\r\n"));
  };
}

}  // namespace testing_https
