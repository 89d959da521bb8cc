/*
 * Fetches the channel document and downloads the release image over HTTPS. Fetch reads the
 * document into a DocumentSink capped at kMaxDocumentBytes and decodes it. Download shares one
 * Client across up to kDownloadAttempts attempts, and each attempt streams the reply through a
 * fresh ImageSink. The ImageSink opens a temporary file once the headers pass, copies the body
 * into chunk buffers and hands them to a ChunkWriter thread that writes and hashes them in order.
 * The file is synced, closed and kept only after its size and SHA-256 match the manifest; on any
 * failure it is removed, and only interrupted network errors are retried.
 */
#include "release/download.h"

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/crypto.h"
#include "base/file.h"
#include "base/log.h"
#include "base/path.h"
#include "release/check_file.h"
#include "release/codec.h"
#include "release/url.h"
#include "release/verify.h"

namespace release {

// ErrServiceStatus is wrapped under a message that carries the status code, such as "release
// service returned HTTP 503", rather than returned directly.
const base::Error ErrServiceStatus = base::Error::New("release service returned HTTP");
const base::Error ErrMetadataTooLarge = base::Error::New("release metadata is too large");
const base::Error ErrUnexpectedSize = base::Error::New("image download has an unexpected size");
const base::Error ErrExceedsSignedSize = base::Error::New("image download exceeds its signed size");
const base::Error ErrSizeOrChecksum = base::Error::New("Korvale download failed its size or SHA-256 check");
// An interrupted attempt is the only error DownloadWithRetry retries; kDownloadFailure tags the
// error returned after every attempt was interrupted.
const base::Kind kInterruptedDownload{"interrupted download"};
const base::Kind kDownloadFailure{"download failure"};

namespace {

// Collects a channel document in memory; only a 200 reply is read.
class DocumentSink final : public ResponseSink {
 public:
  base::Error OnHeaders(long status, std::optional<std::int64_t>) override {
    if (status != 200)
      return base::Error::Wrapping(fmt::format("release service returned HTTP {}", status), {ErrServiceStatus});
    return {};
  }
  // A piece that would take the body past kMaxDocumentBytes is rejected whole, so a body of
  // exactly 65536 bytes is accepted and one of 65537 bytes fails.
  base::Error OnData(std::span<const std::uint8_t> data) override {
    // Never keep more than one byte past the limit, whatever the server sends.
    if (body.size() + data.size() > kMaxDocumentBytes) return ErrMetadataTooLarge;
    body.append(reinterpret_cast<const char*>(data.data()), data.size());
    return {};
  }
  std::string body;
};

// A new "korvale-*.iso" file, removed on destruction unless kept.
class TempImage {
 public:
  // Only a file that Create made is closed and removed; errors from Close and RemoveFile are
  // discarded.
  ~TempImage() {
    if (!file_) return;
    (void)file_->Close();
    if (!keep_) (void)base::RemoveFile(path_);
  }
  // Tries random names until exclusive creation succeeds, each name carrying 16 hex digits from 8
  // random bytes. A failure on a name that does not exist stops the loop; after 10000 clashes the
  // last error is returned.
  base::Error Create(const std::string& folder) {
    base::Error last;
    for (int i = 0; i < 10000; ++i) {
      auto suffix = base::RandomBytes(8);
      if (!suffix) return suffix.error();
      std::string path = base::PathToUTF8(base::PathFromUTF8(folder) / ("korvale-" + base::HexLower(*suffix) + ".iso"));
      auto file = base::OpenFile(path, {.read = true, .write = true, .create_exclusive = true});
      if (file) {
        file_ = std::move(*file);
        path_ = path;
        return {};
      }
      last = file.error();
      if (!base::StatPath(path)) break;  // failed for another reason than a name clash
    }
    return last;
  }
  base::File& file() { return *file_; }
  const std::string& path() const { return path_; }
  void Keep() { keep_ = true; }

 private:
  std::unique_ptr<base::File> file_;
  std::string path_;
  bool keep_ = false;
};

// Writes and hashes 1 MiB chunks on a thread of its own, so reading the network never
// waits for the disk or the digest.
class ChunkWriter {
 public:
  // Every buffer starts on the free list, and the thread starts only after that list is built.
  explicit ChunkWriter(base::File& file) : file_(file) {
    for (auto& b : buffers_) {
      b.resize(kStreamChunkSize);
      free_.push_back(&b);
    }
    thread_ = std::thread([this] { Run(); });
  }
  // Run returns as soon as it sees stop_, so chunks still queued are dropped unwritten; Finish
  // must come first to get every byte on disk.
  ~ChunkWriter() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  // An empty buffer of kStreamChunkSize bytes; waits until one is free.
  std::vector<std::uint8_t>* Acquire() {
    // Blocks while all three buffers are queued or being written, which holds network reading to
    // the pace of the disk.
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !free_.empty(); });
    auto* b = free_.back();
    free_.pop_back();
    return b;
  }
  // Queues the first n bytes of a buffer from Acquire; reports an earlier write failure.
  base::Error Submit(std::vector<std::uint8_t>* buffer, std::size_t n) {
    {
      std::lock_guard lock(mu_);
      queue_.push_back({buffer, n});
      // The chunk is queued even when an earlier failure is reported; once error_ is set, Run
      // returns the buffer to the free list without writing it.
      if (error_) return error_;
    }
    cv_.notify_all();
    return {};
  }
  // Waits until every queued chunk is written and hashed.
  base::Result<base::Digest> Finish() {
    std::unique_lock lock(mu_);
    // busy_ covers the chunk Run has taken off the queue but not finished, so an empty queue alone
    // would not mean every byte is written.
    cv_.wait(lock, [&] { return queue_.empty() && !busy_; });
    if (error_) return base::Fail(error_);
    return digest_.Finish();
  }

 private:
  // Takes chunks in queue order and drops the lock while writing, so Acquire and Submit can
  // proceed meanwhile. The digest is updated only after a full write, and chunks after a failure
  // are skipped, so the digest covers exactly the written bytes.
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      auto [buffer, n] = queue_.front();
      queue_.pop_front();
      busy_ = true;
      bool failed = static_cast<bool>(error_);
      lock.unlock();
      base::Error err;
      if (!failed) {
        std::span<const std::uint8_t> chunk(buffer->data(), n);
        err = base::WriteFull(file_, chunk);
        if (!err) digest_.Update(chunk);
      }
      lock.lock();
      // Only the first failure is kept; the buffer goes back to the free list either way, and the
      // notify wakes any waiting Acquire or Finish.
      if (err && !error_) error_ = base::Errorf("could not save Korvale; check free disk space: {}", err);
      busy_ = false;
      free_.push_back(buffer);
      cv_.notify_all();
    }
  }

  base::File& file_;
  std::mutex mu_;
  std::condition_variable cv_;
  // At most three chunks are being filled, queued or written at once.
  std::array<std::vector<std::uint8_t>, 3> buffers_;
  std::vector<std::vector<std::uint8_t>*> free_;
  std::deque<std::pair<std::vector<std::uint8_t>*, std::size_t>> queue_;
  // True while Run writes a chunk outside the lock.
  bool busy_ = false;
  bool stop_ = false;
  base::Error error_;
  base::Sha256 digest_;
  std::thread thread_;
};

// Streams the image reply into a TempImage through a ChunkWriter and checks it against the signed
// manifest.
class ImageSink final : public ResponseSink {
 public:
  ImageSink(const base::Context& ctx, const Manifest& m, const std::string& folder, const Progress& progress)
      : ctx_(ctx), manifest_(m), folder_(folder), progress_(progress) {}

  // A Content-Length, when sent, must equal the signed size. The file and writer are made only
  // after these checks, so a rejected reply leaves nothing on disk.
  base::Error OnHeaders(long status, std::optional<std::int64_t> length) override {
    if (status != 200) return base::Error::New(fmt::format("image download returned HTTP {}", status));
    if (length && *length != manifest_.Size) return ErrUnexpectedSize;
    if (auto err = image_.Create(folder_)) return err;
    writer_.emplace(image_.file());
    return {};
  }

  base::Error OnData(std::span<const std::uint8_t> data) override {
    // Cancellation is noticed between network pieces.
    if (auto err = ctx_.Err()) return err;
    if (!writer_) return base::Error::New("image data arrived before the reply's headers");
    // Counting before copying rejects the piece that crosses the signed size, so no byte beyond it
    // is ever queued.
    received_ += static_cast<std::int64_t>(data.size());
    if (received_ > manifest_.Size) return ErrExceedsSignedSize;
    // Gathered into 1 MiB chunks: far fewer writes than one per TLS record.
    while (!data.empty()) {
      if (!current_) current_ = writer_->Acquire();
      // With C as the chunk size, filled_ at C-100 and 300 bytes arriving: 100 bytes complete the
      // buffer, it is submitted, and the other 200 bytes start a new buffer.
      std::size_t n = std::min(data.size(), kStreamChunkSize - filled_);
      std::memcpy(current_->data() + filled_, data.data(), n);
      filled_ += n;
      data = data.subspan(n);
      if (filled_ == kStreamChunkSize) {
        if (auto err = Submit()) return err;
      }
    }
    return {};
  }

  // After the body ended cleanly.
  base::Result<std::string> Finish() {
    // The last, partly filled buffer is handed over first. Size and digest are then checked
    // together against the manifest as lower-case hex.
    if (auto err = Submit()) return base::Fail(err);
    auto digest = writer_->Finish();
    if (!digest) return base::Fail(digest.error());
    if (received_ != manifest_.Size || base::HexLower(*digest) != manifest_.SHA256) {
      return base::Fail(ErrSizeOrChecksum);
    }
    // The writer thread is joined before Sync and Close. Keep comes last, so a failing Sync or
    // Close still leaves the file to be removed.
    writer_.reset();
    if (auto err = image_.file().Sync()) return base::Fail(err);
    if (auto err = image_.file().Close()) return base::Fail(err);
    image_.Keep();
    return image_.path();
  }

 private:
  // Hands over what was gathered and reports the bytes received so far.
  base::Error Submit() {
    // An empty buffer is never queued, so a body that ends on a chunk boundary adds nothing here.
    if (filled_ == 0) return {};
    auto err = writer_->Submit(current_, filled_);
    // handed_over_ counts the bytes even when Submit fails, but progress is reported only on
    // success.
    handed_over_ += static_cast<std::int64_t>(filled_);
    current_ = nullptr;
    filled_ = 0;
    if (err) return err;
    if (progress_) progress_(StageDownloading, handed_over_, manifest_.Size);
    return {};
  }

  const base::Context& ctx_;
  const Manifest& manifest_;
  const std::string& folder_;
  const Progress& progress_;
  TempImage image_;
  std::optional<ChunkWriter> writer_;  // after image_: stops before the file is removed
  std::vector<std::uint8_t>* current_ = nullptr;
  std::size_t filled_ = 0;
  std::int64_t received_ = 0;     // counted as it arrives, for the size limit
  std::int64_t handed_over_ = 0;  // in whole chunks, for progress
};

// One attempt with a fresh ImageSink, so each attempt gets a new temporary file and counters that
// start at zero. Network failures other than cancellation and deadline are re-tagged as
// interrupted under the same text. HTTP status, size, checksum and disk errors pass unchanged and
// end the retry loop.
base::Result<std::string> DownloadAttempt(const base::Context& ctx, Client& client, const Manifest& manifest,
                                          const std::string& folder, const Progress& progress) {
  auto url = ParseURL(manifest.URL);
  if (!url) return base::Fail(url.error());
  if (auto err = HTTPS(manifest.URL, url->Hostname())) return base::Fail(err);
  ImageSink sink(ctx, manifest, folder, progress);
  if (auto err = client.Get(ctx, manifest.URL, sink)) {
    if (base::HasKind(err, kNetworkFailure) && !base::Is(err, base::ErrCanceled) &&
        !base::Is(err, base::ErrDeadlineExceeded)) {
      return base::Fail(base::Error::Wrapping(err.message(), {err}, &kInterruptedDownload));
    }
    return base::Fail(err);
  }
  return sink.Finish();
}

base::Result<std::string> DownloadWithRetry(const base::Context& ctx, Client& client, const Manifest& manifest,
                                            const std::string& folder, const Progress& progress,
                                            std::chrono::milliseconds base_delay) {
  // The context is checked before and after each attempt, so a cancellation during an attempt is
  // returned as such and not retried.
  for (int attempt = 1; attempt <= kDownloadAttempts; ++attempt) {
    if (auto err = ctx.Err()) return base::Fail(err);
    auto path = DownloadAttempt(ctx, client, manifest, folder, progress);
    if (path) return path;
    if (auto err = ctx.Err()) return base::Fail(err);
    const base::Error& err = path.error();
    if (!base::HasKind(err, kInterruptedDownload)) return path;
    base::Logf("image download attempt {}/{} interrupted: {}", attempt, kDownloadAttempts, err.message());
    // Only the last interruption is wrapped as kDownloadFailure; earlier ones are logged and
    // retried.
    if (attempt == kDownloadAttempts) {
      return base::Fail(base::Error::Wrapping(
          fmt::format("The download connection was interrupted after {} attempts. Check your connection and try again.",
                      kDownloadAttempts),
          {err}, &kDownloadFailure));
    }
    // Idle connections are dropped so the next attempt opens a new one, and the progress report
    // restarts at zero.
    client.CloseIdleConnections();
    if (progress) progress(StageRetrying, 0, manifest.Size);
    // The delay grows linearly: with the default 1000 ms it is 1 s after the first attempt and 2 s
    // after the second. A true result from WaitFor is taken as the context ending.
    if (ctx.WaitFor(base_delay * attempt)) return base::Fail(ctx.Err());
  }
  // The loop returns on every path by its last attempt, so this line only completes the function.
  return base::Fail(base::Error::New("unreachable"));
}

}  // namespace

// Uses one Client per fetch, bound to the URL's hostname. DocumentSink applies the status check
// and the size cap before decoding.
base::Result<Envelope> Fetch(const base::Context& ctx, const std::string& raw, const ClientLimits& limits) {
  auto url = ParseURL(raw);
  if (!url) return base::Fail(url.error());
  if (auto err = HTTPS(raw, url->Hostname())) return base::Fail(err);
  Client client(url->Hostname(), limits);
  DocumentSink sink;
  if (auto err = client.Get(ctx, raw, sink)) return base::Fail(err);
  return DecodeEnvelope(sink.body);
}

// One Client serves every attempt, so connections can be reused, and the HTTPS check runs per
// attempt in DownloadAttempt. Idle connections are closed whether the download succeeded or not.
base::Result<std::string> Download(const base::Context& ctx, const Manifest& manifest, const std::string& folder,
                                   const Progress& progress, const DownloadOptions& options) {
  auto url = ParseURL(manifest.URL);
  if (!url) return base::Fail(url.error());
  Client client(url->Hostname(), options.limits);
  auto path = DownloadWithRetry(ctx, client, manifest, folder, progress, options.base_delay);
  client.CloseIdleConnections();
  return path;
}

}  // namespace release
