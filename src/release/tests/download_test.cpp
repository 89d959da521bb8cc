// The real client against a real HTTPS server on loopback.
#include "release/download.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/crypto.h"
#include "base/log.h"
#include "release/codec.h"
#include "release/tests/https_server.h"
#include "release/verify.h"
#include "base/testing/log_capture.h"
#include "base/testing/progress_report.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_https::Conn;
using testing_https::Request;
using testing_https::Server;

// The exact message the tests expect once all three attempts end in interruption.
const std::string kInterrupted =
    "The download connection was interrupted after 3 attempts. Check your connection and try again.";

using base::testing::Report;

class DownloadTest : public ::testing::Test {
 protected:
  // The untrusted-certificate test shows the client refuses this server without the CA file
  // variable. NO_PROXY set to * keeps any proxy settings out of the loopback requests.
  void SetUp() override {
    ::setenv("TARLUME_TEST_CA_FILE", server_.ca_file().c_str(), 1);
    ::setenv("NO_PROXY", "*", 1);
    dir_ = fs::temp_directory_path() / ("tarlume-download-" + base::HexLower(base::RandomBytes(8).value()));
    fs::create_directories(dir_);
    // Just over 3 MiB of patterned bytes, so a download spans many reads and progress reports.
    image_.resize(3 * (1 << 20) + 8192);
    for (std::size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<char>((i * 7919) >> 5);
    manifest_.URL = server_.URL("/k.iso");
    manifest_.Size = static_cast<std::int64_t>(image_.size());
    manifest_.SHA256 = base::HexLower(base::Sha256Of(base::AsBytes(image_)));
    // A 10 ms base delay keeps retry waits short in tests.
    options_.base_delay = 10ms;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs Download into dir_ and records each progress callback (stage, done, total) in reports_.
  base::Result<std::string> Run(const base::Context& ctx = base::Context::Background()) {
    return release::Download(
        ctx, manifest_, dir_.string(),
        [this](std::string_view s, std::int64_t d, std::int64_t t) {
          reports_.push_back({std::string(s), d, t});
        },
        options_);
  }
  std::string Log() { return log_.Text(); }
  std::vector<fs::path> Files() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path());
    return out;
  }
  // Counts retry reports, and checks that each one shows zero done out of the full signed size.
  int Retries() {
    int n = 0;
    for (const auto& r : reports_) {
      if (r.stage == release::StageRetrying) {
        EXPECT_EQ(r, (Report{std::string(release::StageRetrying), 0, manifest_.Size}));
        ++n;
      }
    }
    return n;
  }
  // Sends the headers with the full length and `n` bytes, then breaks the connection.
  testing_https::Handler BreakAfter(std::size_t n) {
    // Response holds the headers plus the whole image, so dropping image_.size() - n bytes from
    // the end leaves the headers and exactly n body bytes; with n = 1000 the client gets the
    // headers and the first 1000 image bytes.
    return [this, n](Conn& c, const Request&) {
      std::string full = Server::Response(200, image_);
      c.Write(full.substr(0, full.size() - image_.size() + n));
      c.Reset();
    };
  }

  fs::path dir_;
  std::string image_;
  release::Manifest manifest_;
  release::DownloadOptions options_;
  std::vector<Report> reports_;
  // Captures log output, which the tests expect to be empty except after interrupted attempts.
  base::testing::LogCapture log_;
  // Last, so its handler threads end before the data they use goes.
  Server server_;
};

TEST_F(DownloadTest, SavesVerifiedImageAndReportsProgress) {
  server_.Handle("/k.iso", Server::Body(image_));
  auto path = Run();
  ASSERT_TRUE(path) << path.error().message();
  // The saved file lands directly in dir_, named with a fixed prefix and an .iso suffix.
  EXPECT_EQ(fs::path(*path).parent_path(), dir_);
  std::string name = fs::path(*path).filename().string();
  EXPECT_TRUE(name.starts_with("korvale-") && name.ends_with(".iso")) << name;
  std::ifstream in(*path, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(saved, image_);
  // Only the final file remains, so no partial or temporary file is left behind.
  EXPECT_EQ(Files().size(), 1u);

  ASSERT_FALSE(reports_.empty());
  // Reports start only after data arrives, end at done == total in the downloading stage, and each
  // report's done count strictly grows.
  EXPECT_GT(reports_.front().done, 0) << "no report before the first chunk";
  EXPECT_EQ(reports_.back(), (Report{std::string(release::StageDownloading), manifest_.Size, manifest_.Size}));
  for (std::size_t i = 1; i < reports_.size(); ++i) EXPECT_GT(reports_[i].done, reports_[i - 1].done);
  EXPECT_EQ(Log(), "");
}

TEST_F(DownloadTest, BodyWithoutDeclaredLengthIsAccepted) {
  server_.Handle("/k.iso", Server::Body(image_, /*with_length=*/false));
  // Without Content-Length the test expects the body read up to the server's close to be accepted
  // once its size and digest match.
  EXPECT_TRUE(Run());
  // Chunked, with trailer fields after the body.
  server_.Handle("/chunked.iso", [this](Conn& c, const Request&) {
    std::string r = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    // Chunks of 300000 bytes with hex sizes, a shorter last chunk, then a zero-size chunk and a
    // trailer field to end the body.
    for (std::size_t at = 0; at < image_.size(); at += 300000) {
      std::string part = image_.substr(at, 300000);
      r += fmt::format("{:x}\r\n", part.size()) + part + "\r\n";
    }
    c.Write(r + "0\r\nX-Checksum: none\r\n\r\n");
  });
  manifest_.URL = server_.URL("/chunked.iso");
  auto path = Run();
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(fs::file_size(*path), image_.size());
  // Two files now, one for each successful download in this test.
  EXPECT_EQ(Files().size(), 2u);
}

// Final failures: no retry, no log line, no file.
TEST_F(DownloadTest, FinalFailures) {
  // An upper-case copy of the digest, for the case that expects a checksum failure even though the
  // bytes are right.
  std::string upper = manifest_.SHA256;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  struct Case {
    const char* name;
    testing_https::Handler handler;
    std::string want;
    std::string sha;
  } cases[] = {
      {"not found", [](Conn& c, const Request&) { c.Write(Server::Response(404, "gone")); },
       "image download returned HTTP 404", ""},
      {"declared length differs", Server::Body(image_ + "x"), "image download has an unexpected size", ""},
      {"declared length zero", Server::Body(""), "image download has an unexpected size", ""},
      {"longer than signed", Server::Body(image_ + std::string(4096, 'x'), false),
       "image download exceeds its signed size", ""},
      {"one byte short, clean end", Server::Body(image_.substr(1), false),
       "Korvale download failed its size or SHA-256 check", ""},
      {"wrong bytes", Server::Body(std::string(image_).replace(100, 1, "!")),
       "Korvale download failed its size or SHA-256 check", ""},
      {"upper-case digest", Server::Body(image_), "Korvale download failed its size or SHA-256 check", upper},
  };
  auto sha = manifest_.SHA256;
  for (auto& c : cases) {
    // Each case gets its own path from its index in the array, so hit counts stay separate.
    std::string path = std::string("/") + std::to_string(&c - cases) + ".iso";
    server_.Handle(path, c.handler);
    manifest_.URL = server_.URL(path);
    // An empty sha in a case means the correct digest.
    manifest_.SHA256 = c.sha.empty() ? sha : c.sha;
    auto result = Run();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message(), c.want) << c.name;
    // Exactly one hit shows that none of these failures is retried.
    EXPECT_EQ(server_.Hits(path), 1) << c.name;
    EXPECT_TRUE(Files().empty()) << c.name;
  }
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Retries(), 0);
}

// libcurl hands what follows a 101 to the body; it must never reach a sink.
TEST_F(DownloadTest, OnlyAFinalReplyOpensTheBody) {
  // A 101 reply with image or JSON bytes after it, which the client must refuse rather than treat
  // as a body.
  const std::string switching = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n";
  server_.Handle("/switch.iso", [&](Conn& c, const Request&) {
    c.Write(switching + image_);
    c.CloseClean();
  });
  server_.Handle("/switch.json", [&](Conn& c, const Request&) {
    c.Write(switching + "{}");
    c.CloseClean();
  });
  manifest_.URL = server_.URL("/switch.iso");
  auto result = Run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "Get \"" + manifest_.URL + "\": the server sent data before a final reply (HTTP 101)");
  EXPECT_EQ(server_.Hits("/switch.iso"), 1) << "not retried";
  EXPECT_TRUE(Files().empty());
  // No progress reports either, since no body was opened.
  EXPECT_TRUE(reports_.empty());
  auto doc = release::Fetch(base::Context::Background(), server_.URL("/switch.json"));
  ASSERT_FALSE(doc);
  EXPECT_NE(doc.error().message().find("before a final reply (HTTP 101)"), std::string::npos) << doc.error().message();

  // Informational replies before the final one are passed over.
  server_.Handle("/early.iso", [&](Conn& c, const Request&) {
    // Interim 100 and 103 replies come before a real 200, and the test expects success with no log
    // line.
    c.Write("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\n" +
            Server::Response(200, image_));
    c.CloseClean();
  });
  manifest_.URL = server_.URL("/early.iso");
  auto early = Run();
  ASSERT_TRUE(early) << early.error().message();
  EXPECT_EQ(Files().size(), 1u);
  EXPECT_EQ(Log(), "");
}

TEST_F(DownloadTest, RedirectChains) {
  server_.Handle("/k.iso", Server::Body(image_));
  // /r1 to /r5 form a chain ending at /k.iso, and /abs redirects with an absolute URL into /r2.
  for (int i = 1; i <= 5; ++i) {
    server_.Handle("/r" + std::to_string(i), Server::Redirect(i == 5 ? "/k.iso" : "/r" + std::to_string(i + 1)));
  }
  server_.Handle("/abs", Server::Redirect(server_.URL("/r2"), 301));

  manifest_.URL = server_.URL("/r2");  // r2 r3 r4 r5 k.iso: four redirects
  auto four = Run();
  ASSERT_TRUE(four) << four.error().message();

  manifest_.URL = server_.URL("/abs");  // abs r2 r3 r4 r5 k.iso: five redirects
  auto five = Run();
  ASSERT_FALSE(five);
  EXPECT_TRUE(base::Is(five.error(), release::ErrTooManyRedirects)) << five.error().message();
  EXPECT_NE(five.error().message().find("too many redirects"), std::string::npos);
  // /k.iso was hit once, by the four-redirect run only, so the fifth redirect was refused before
  // it was followed.
  EXPECT_EQ(server_.Hits("/k.iso"), 1) << "the fifth redirect is not followed";
  EXPECT_EQ(server_.Hits("/abs"), 1) << "a refused redirect is not retried";

  struct Case {
    const char* name;
    std::string location;
  } refused[] = {
      {"other host", "https://localhost/k.iso"},
      {"plain http", "http://" + server_.host() + "/k.iso"},
      {"other port", "https://" + server_.host() + ":8443/k.iso"},
      {"user information", "https://me@" + server_.host() + "/k.iso"},
  };
  // Each redirect leaves the approved origin by host, scheme, port or user information, and must
  // fail with ErrNotApprovedSource.
  for (const auto& c : refused) {
    server_.Handle("/away", Server::Redirect(c.location));
    manifest_.URL = server_.URL("/away");
    auto result = Run();
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(base::Is(result.error(), release::ErrNotApprovedSource)) << c.name << ": " << result.error().message();
  }
  // Still one hit and one file, so no refused redirect reached the image.
  EXPECT_EQ(server_.Hits("/k.iso"), 1);
  EXPECT_EQ(Files().size(), 1u);
}

TEST_F(DownloadTest, ResetMidBodyIsRetriedFromTheStart) {
  std::atomic<int> calls{0};
  // The first request breaks halfway through the body, and the second serves it whole.
  auto broken = BreakAfter(image_.size() / 2);
  server_.Handle("/k.iso", [&](Conn& c, const Request& r) {
    if (calls++ == 0) return broken(c, r);
    c.Write(Server::Response(200, image_));
  });
  auto path = Run();
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(Files().size(), 1u);
  EXPECT_EQ(Retries(), 1);
  std::string log = Log();
  EXPECT_NE(log.find(" image download attempt 1/3 interrupted: "), std::string::npos) << log;
  // Only the first attempt logs an interruption; the successful second attempt logs nothing.
  EXPECT_EQ(log.find("2/3"), std::string::npos);
}

TEST_F(DownloadTest, ThreeInterruptionsGiveTheFinalText) {
  server_.Handle("/k.iso", BreakAfter(100000));
  auto result = Run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), kInterrupted);
  EXPECT_TRUE(base::HasKind(result.error(), release::kDownloadFailure));
  // The error chain runs from a download failure, to an interrupted-attempt error, to the network
  // error whose message it shares.
  base::Error attempt = result.error().Unwrap();
  EXPECT_TRUE(base::HasKind(attempt, release::kInterruptedDownload));
  base::Error network = attempt.Unwrap();
  ASSERT_TRUE(network);
  EXPECT_EQ(network.kind(), &release::kNetworkFailure);
  EXPECT_EQ(attempt.message(), network.message());

  // Three attempts with two retry reports between them, and each attempt is logged with its number
  // out of three.
  EXPECT_EQ(server_.Hits("/k.iso"), 3);
  EXPECT_EQ(Retries(), 2);
  EXPECT_TRUE(Files().empty());
  std::string log = Log();
  for (const char* n : {"1/3", "2/3", "3/3"}) {
    EXPECT_NE(log.find(std::string("image download attempt ") + n + " interrupted: " + network.message()),
              std::string::npos)
        << log;
  }
}

TEST_F(DownloadTest, StalledHandshakeEndsAtItsLimit) {
  // The server holds every connection before the TLS handshake, so each attempt ends at the 300 ms
  // handshake limit. Three connections arrive, but no request is ever read.
  options_.limits.handshake = 300ms;
  server_.StallHandshakes(true);
  server_.Handle("/k.iso", Server::Body(image_));
  auto result = Run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), kInterrupted);
  EXPECT_EQ(server_.Connections(), 3);
  EXPECT_EQ(server_.Hits("/k.iso"), 0);
  EXPECT_TRUE(Files().empty());
}

TEST_F(DownloadTest, StallsEndAtTheTimeLimits) {
  // /headers stalls before any reply, so the 300 ms header limit ends it. /body sends headers and
  // part of the body first, so only the later request limit can end that stall.
  options_.limits.header = 300ms;
  options_.limits.request = 3s;
  server_.Handle("/headers", [](Conn& c, const Request&) { c.Stall(); });
  server_.Handle("/body", [this](Conn& c, const Request&) {
    c.Write(Server::Response(200, image_).substr(0, 5000));
    c.Stall();
  });
  for (const char* path : {"/headers", "/body"}) {
    manifest_.URL = server_.URL(path);
    auto result = Run();
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().message(), kInterrupted) << path;
    EXPECT_EQ(server_.Hits(path), 3) << path;
  }
  EXPECT_TRUE(Files().empty());
}

TEST_F(DownloadTest, CancellationEndsAStalledBodyAndTheRetryWait) {
  // /stall hangs mid-body, while /k.iso breaks after 1000 bytes so the client enters its retry
  // wait, made 60 s here.
  server_.Handle("/stall", [this](Conn& c, const Request&) {
    c.Write(Server::Response(200, image_).substr(0, 200000));
    c.Stall();
  });
  server_.Handle("/k.iso", BreakAfter(1000));
  for (const char* path : {"/stall", "/k.iso"}) {
    options_.base_delay = 60s;
    manifest_.URL = server_.URL(path);
    auto [ctx, cancel] = base::WithCancel(base::Context::Background());
    // Cancels after 400 ms from another thread, while the client is reading the stalled body or
    // waiting to retry.
    std::thread canceller([&cancel] {
      std::this_thread::sleep_for(400ms);
      cancel();
    });
    auto started = std::chrono::steady_clock::now();
    auto result = Run(ctx);
    canceller.join();
    ASSERT_FALSE(result) << path;
    EXPECT_TRUE(result.error().SameAs(base::ErrCanceled)) << path << ": " << result.error().message();
    // Far under the 60 s retry delay, showing cancellation cut the wait short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << path;
    EXPECT_TRUE(Files().empty()) << path;
  }
  // One hit on /k.iso means the retry never started.
  EXPECT_EQ(server_.Hits("/k.iso"), 1);
}

TEST_F(DownloadTest, MissingFolderFailsWithoutRetry) {
  server_.Handle("/k.iso", Server::Body(image_));
  // A folder that does not exist: the single request is made, and the failure is neither retried
  // nor logged.
  auto result = release::Download(base::Context::Background(), manifest_, (dir_ / "missing").string(), {}, options_);
  ASSERT_FALSE(result);
  EXPECT_EQ(server_.Hits("/k.iso"), 1);
  EXPECT_EQ(Log(), "");
}

TEST_F(DownloadTest, UnapprovedImageURLIsRefusedBeforeConnecting) {
  // Port 8443 is not the server's port, so the test expects refusal before any connection.
  manifest_.URL = "https://" + server_.host() + ":8443/k.iso";
  auto result = Run();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().SameAs(release::ErrNotApprovedSource));
}

// Reuses DownloadTest's server, environment and temporary folder for Fetch.
class FetchTest : public DownloadTest {};

TEST_F(FetchTest, DocumentRules) {
  auto keys = base::Ed25519Generate().value();
  auto env = release::SignPayload("{\"version\":\"1\"}", keys.private_key).value();
  std::string doc = release::EncodeEnvelope(env);
  // Padded with spaces to exactly 65536 bytes, the largest document accepted; /over adds one byte
  // and must be refused as too large.
  std::string exact = doc + std::string(65536 - doc.size(), ' ');
  server_.Handle("/doc", Server::Body(doc));
  server_.Handle("/exact", Server::Body(exact, false));
  server_.Handle("/over", Server::Body(exact + " ", false));
  // 4 MiB with a declared length, also refused as too large.
  server_.Handle("/huge", Server::Body(std::string(4 << 20, ' '), true));
  server_.Handle("/500", [](Conn& c, const Request&) { c.Write(Server::Response(500, "")); });
  server_.Handle("/notjson", Server::Body("<html>"));
  server_.Handle("/moved", Server::Redirect("/doc", 308));

  auto got = release::Fetch(base::Context::Background(), server_.URL("/doc"));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, env);
  EXPECT_TRUE(release::Fetch(base::Context::Background(), server_.URL("/exact")));
  EXPECT_TRUE(release::Fetch(base::Context::Background(), server_.URL("/moved")));

  struct Case {
    std::string url;
    std::string want;
  } cases[] = {
      {server_.URL("/over"), "release metadata is too large"},
      {server_.URL("/huge"), "release metadata is too large"},
      {server_.URL("/500"), "release service returned HTTP 500"},
      {"http://" + server_.host() + "/doc", "the release URL is not an approved HTTPS source"},
      {"https://u@" + server_.host() + "/doc", "the release URL is not an approved HTTPS source"},
  };
  for (const auto& c : cases) {
    auto r = release::Fetch(base::Context::Background(), c.url);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().message(), c.want) << c.url;
  }
  auto notjson = release::Fetch(base::Context::Background(), server_.URL("/notjson"));
  ASSERT_FALSE(notjson);
  EXPECT_NE(notjson.error().message().find("parse error"), std::string::npos);
}

TEST_F(FetchTest, UntrustedCertificateIsRefused) {
  server_.Handle("/doc", Server::Body("{}"));
  ::unsetenv("TARLUME_TEST_CA_FILE");
  auto r = release::Fetch(base::Context::Background(), server_.URL("/doc"));
  ASSERT_FALSE(r);
  EXPECT_EQ(server_.Hits("/doc"), 0) << r.error().message();
  EXPECT_NE(r.error().message().find("Get \"" + server_.URL("/doc") + "\": "), std::string::npos);
}

}  // namespace
