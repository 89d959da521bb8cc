/*
 * Writes one signed release image onto a removable drive under an engine-wide lock: Engine::Run
 * claims running_ and hands the request to a Job. Job::Run authenticates the envelope, checks the
 * image file against the manifest, then interleaves back-end steps with rediscovery of the drive
 * before each destructive step. Copy streams the image through one AlignedBuffer in chunks of at
 * most kDriveChunkSize while hashing it; after a flush and seek, ReadBack reads the drive through
 * the same buffer, and Verified brackets that read-back with the VerificationControl so a skip is
 * recorded. OpenedDrive and a scope guard close the drive file before the back end's Close on
 * every path after the drive is prepared.
 */
#include "imaging/engine.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>
#include <vector>

#include "base/scope_guard.h"
#include "release/check_file.h"
#include "release/verify.h"

namespace imaging {

// Returned by Job::Run only after the drive was closed and released; callers match it with
// base::Is.
const base::Error ErrVerificationSkipped = base::Error::New("USB written; verification skipped");

namespace {

// The open drive: closed exactly once, and before the back end unlocks the volumes.
class OpenedDrive {
 public:
  explicit OpenedDrive(std::unique_ptr<base::File> f) : file_(std::move(f)) {}
  // Covers early returns; the close error is dropped there because another error is already being
  // returned.
  ~OpenedDrive() {
    if (!closed_) (void)file_->Close();
  }
  OpenedDrive(const OpenedDrive&) = delete;
  OpenedDrive& operator=(const OpenedDrive&) = delete;
  base::File& operator*() { return *file_; }
  // A failed close still counts: closing again could hit a recycled handle.
  base::Error Close() {
    // Set before the call so the destructor never closes a second time, whatever Close returns.
    closed_ = true;
    return file_->Close();
  }

 private:
  std::unique_ptr<base::File> file_;
  bool closed_ = false;
};

// One allocation per run; every transfer starts at its first 4 KiB aligned byte, as raw
// drive access without system buffering requires.
class AlignedBuffer {
 public:
  // kBufferSize is one chunk plus one sector, leaving room to shift the start forward; e.g. an
  // address with address % 4096 == 16 gets offset 4080, and an already aligned address gets (4096
  // - 0) % 4096 = 0.
  AlignedBuffer() : storage_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)) {
    auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
    offset_ = (kSectorSize - address % kSectorSize) % kSectorSize;
  }
  // `length` must not exceed kDriveChunkSize; callers pass min(remaining, kDriveChunkSize), and
  // since size_ is a multiple of 4096 every length is too.
  std::span<std::uint8_t> Chunk(std::int64_t length) {
    return {storage_.get() + offset_, static_cast<std::size_t>(length)};
  }

 private:
  std::unique_ptr<std::uint8_t[]> storage_;
  std::size_t offset_ = 0;
};

release::Time Now() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

// The steps of one run after the engine lock is held.
class Job {
 public:
  // Holds only references, so the Job must not outlive the Engine::Run call that builds it.
  Job(const Engine& engine, const base::Context& ctx, const Request& request, const release::Progress& progress)
      : engine_(engine), backend_(*engine.Backend), ctx_(ctx), request_(request), progress_(progress) {}

  base::Error Run();

 private:
  // `prefix` names the step in the message when the drive is missing; a failed discovery is
  // returned as is.
  base::Error Recheck(std::string_view prefix);
  base::Error Copy(base::File& image, base::File& drive, AlignedBuffer& buffer);
  base::Error ReadBack(base::File& drive, AlignedBuffer& buffer, std::string& digest);
  base::Error Verified(base::File& drive, AlignedBuffer& buffer, bool& skipped);

  const Engine& engine_;
  device::Backend& backend_;
  const base::Context& ctx_;
  const Request& request_;
  const release::Progress& progress_;
  // Filled by Run from the verified envelope before any other step reads them.
  release::Manifest manifest_;
  std::int64_t size_ = 0;
};

base::Error Job::Recheck(std::string_view prefix) {
  auto list = backend_.Discover(ctx_);
  if (!list) return list.error();
  auto found = safety::Find(*list, request_.Device, size_);
  if (!found) return base::Errorf("{}: {}", prefix, found.error());
  return {};
}

base::Error Job::Run() {
  // Checked before the envelope is examined, so an unconfirmed request with an empty release still
  // gets this message.
  if (!request_.Confirmed) return base::Error::New("confirm that all data on the selected USB may be erased");
  auto manifest = release::Verify(request_.Release, engine_.Key, engine_.Host, Now());
  if (!manifest) return manifest.error();
  manifest_ = std::move(*manifest);
  size_ = manifest_.Size;
  // e.g. a signed size of 4097 is refused here, before anything touches the drive.
  if (size_ % kSectorSize != 0) return base::Error::New("the signed image size is not sector aligned");
  if (base::Error err = safety::Validate(request_.Device, size_)) return err;

  auto image = base::OpenFile(request_.Image);
  if (!image) return image.error();
  // Reported before CheckFile so the caller sees this stage even when the check fails.
  progress_(StageChecking, 0, size_);
  if (base::Error err = release::CheckFile(ctx_, **image, manifest_)) return err;
  // Up to this point nothing has asked the back end to act, so failures here return without
  // closing it.
  if (base::Error err = Recheck("Before preparing the USB")) return err;

  // From here the back end may hold the drive: let go of it on every path.
  // A close error here would hide the error that ended the run; a successful run has
  // already released the drive and reported how that went.
  base::ScopeGuard close_backend([this] { (void)backend_.Close(); });
  progress_(StagePreparing, 0, 1);
  if (base::Error err = backend_.Prepare(ctx_, request_.Device)) {
    return base::Errorf("could not prepare the USB: {}", err);
  }
  if (base::Error err = Recheck("After unmounting the USB")) return err;
  auto opened = backend_.Open(ctx_, request_.Device);
  if (!opened) return base::Errorf("could not open the USB with permission to write: {}", opened.error());
  // Declared after close_backend, so on any return this closes the file before the guard runs the
  // back end's Close.
  OpenedDrive drive(std::move(*opened));  // destroyed before close_backend runs
  if (base::Error err = backend_.CheckHandle(*drive, request_.Device)) return err;
  if (base::Error err = Recheck("After opening the USB")) return err;

  AlignedBuffer buffer;
  // Flush, then rewind to byte 0, so the read-back covers exactly what was written.
  if (base::Error err = Copy(**image, *drive, buffer)) return err;
  if (base::Error err = backend_.Flush(*drive)) return err;
  if (base::Error err = (*drive).SeekStart()) return err;

  bool skipped = false;
  if (base::Error err = Verified(*drive, buffer, skipped)) return err;
  // Checked once more after the read-back, before the drive file is closed and the drive released.
  if (base::Error err = backend_.CheckHandle(*drive, request_.Device)) return err;
  if (base::Error err = drive.Close()) return err;
  if (base::Error err = backend_.Release(ctx_, request_.Device)) {
    return base::Errorf("USB written, but safe release failed: {}", err);
  }
  // A skip is reported only after a successful release, so a release failure takes precedence over
  // it.
  if (skipped) return ErrVerificationSkipped;
  progress_(StageReady, 1, 1);
  return {};
}

base::Error Job::Copy(base::File& image, base::File& drive, AlignedBuffer& buffer) {
  base::Sha256 hash;
  std::int64_t written = 0;
  // Each chunk: cancellation check, handle check, read from the image, hash, write. e.g. size 4
  // MiB + 4 KiB gives chunks of 4 MiB then 4 KiB.
  while (written < size_) {
    if (base::Error err = ctx_.Err()) return err;
    if (base::Error err = backend_.CheckHandle(drive, request_.Device)) return err;
    auto chunk = buffer.Chunk(std::min(size_ - written, kDriveChunkSize));
    if (base::Error err = base::ReadFull(image, chunk)) return err;
    // Hashes the bytes actually written, not the earlier CheckFile pass, so a change to the file
    // between check and write shows up at the comparison below.
    hash.Update(chunk);
    if (base::Error err = base::WriteFull(drive, chunk)) {
      // A short write is returned unwrapped; any other write error gets the write-stopped prefix.
      if (err.SameAs(base::ErrShortWrite)) return err;
      return base::Errorf("USB write stopped: {}", err);
    }
    written += static_cast<std::int64_t>(chunk.size());
    // Reported after each chunk, never at zero.
    progress_(StageWriting, written, size_);
  }
  // Compared only after every chunk is written; a mismatch returns before Flush.
  if (base::HexLower(hash.Finish()) != manifest_.SHA256) {
    return base::Error::New("Korvale image changed during writing; recreate the USB");
  }
  return {};
}

base::Error Job::Verified(base::File& drive, AlignedBuffer& buffer, bool& skipped) {
  VerificationControl* control = request_.Verification.get();
  // Begins before the first read-back chunk; until this call the control refuses a skip.
  VerificationAccess::begin(control);
  std::string digest;
  base::Error err = ReadBack(drive, buffer, digest);
  // Finished on every path, so the control can never be skipped again; a skip counts
  // even when it landed after the last chunk was read.
  skipped = VerificationAccess::finish(control);
  if (err) return err;
  // When ReadBack stopped early for a skip, `digest` is empty and is not compared.
  if (!skipped && digest != manifest_.SHA256) {
    return base::Error::New("the USB did not pass verification; recreate it before installing Korvale");
  }
  return {};
}

base::Error Job::ReadBack(base::File& drive, AlignedBuffer& buffer, std::string& digest) {
  const VerificationControl* control = request_.Verification.get();
  // Verifying at zero is reported before the first chunk, unlike writing.
  progress_(StageVerifying, 0, size_);
  base::Sha256 hash;
  std::int64_t verified = 0;
  while (verified < size_) {
    if (base::Error err = ctx_.Err()) return err;
    // Polled before each chunk; a skip ends the loop with success and leaves `digest` unset.
    if (VerificationAccess::skipped(control)) return {};
    if (base::Error err = backend_.CheckHandle(drive, request_.Device)) return err;
    auto chunk = buffer.Chunk(std::min(size_ - verified, kDriveChunkSize));
    if (base::Error err = base::ReadFull(drive, chunk)) return base::Errorf("USB verification stopped: {}", err);
    hash.Update(chunk);
    verified += static_cast<std::int64_t>(chunk.size());
    progress_(StageVerifying, verified, size_);
  }
  digest = base::HexLower(hash.Finish());
  return {};
}

}  // namespace

base::Error Engine::Run(const base::Context& ctx, const Request& request, const release::Progress& progress) {
  bool idle = false;
  // Succeeds only when running_ was false, setting it true atomically; a concurrent second call
  // fails at once instead of waiting.
  if (!running_.compare_exchange_strong(idle, true)) {
    return base::Error::New("another USB operation is already running");
  }
  // Gives the lock back on every return, whatever the Job's outcome.
  base::ScopeGuard unlock([this] { running_.store(false); });
  return Job(*this, ctx, request, progress).Run();
}

}  // namespace imaging
