// The interface side of one worker session: starts the elevated worker for one drive,
// authenticates its connection, waits for its read-only access check, then carries one
// write request, any number of skip requests, and ends with Close.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "imaging/engine.h"
#include "release/types.h"
#include "safety/device.h"
#include "worker/platform.h"
#include "worker/protocol.h"
#include "worker/socket.h"

namespace worker {

extern const base::Error ErrTimedOut;  // "administrator authentication timed out; no USB data was changed"
extern const base::Error ErrStoppedBeforeConnecting;  // "USB writer stopped before connecting"
extern const base::Error ErrStoppedBeforeCheck;       // "USB writer stopped before its access check"
extern const base::Error ErrUnexpectedReply;          // "unexpected USB writer reply"
extern const base::Error ErrConfirmOriginal;          // "confirm the original USB selection before writing"

// Connections being authenticated at once; a new one beyond this drops the oldest.
inline constexpr std::size_t kMaxCandidates = 16;

// How a session is started; tests replace the executable or the launch itself.
struct StartOptions {
  std::string executable;  // empty: the running executable
  std::function<base::Result<std::unique_ptr<Launched>>(const base::Context&, const std::string& exe,
                                                        const std::string& job_path, OnWorkerExit)>
      launcher;  // empty: worker::launch
  std::chrono::steady_clock::duration connect_wait = std::chrono::seconds(120);
  std::chrono::steady_clock::duration ready_wait = std::chrono::seconds(60);
  // A connection that has not proved the token this long after it was accepted is dropped.
  std::chrono::steady_clock::duration proof_wait = std::chrono::seconds(5);
  // Called with the job folder as soon as it exists (tests look inside).
  std::function<void(const std::string&)> on_job_folder;
};

class Session {
 public:
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends the one request and relays the run's progress until the final event; returns
  // none, imaging::ErrVerificationSkipped, or a failure.
  base::Error Write(const base::Context& ctx, const imaging::Request& request, const release::Progress& progress);
  // One skip byte; may be called from another thread while Write runs.
  base::Error SkipVerification();
  // Ends the session, closes the connection and removes the job folder; idempotent.
  void Close();

 private:
  friend base::Result<std::unique_ptr<Session>> Start(const base::Context&, const safety::Device&,
                                                      const release::Progress&, const StartOptions&);
  Session() = default;
  base::Error Receive(const base::Context& ctx, const release::Progress& progress, bool ready_expected);
  base::Result<Event> NextEvent();
  base::Error WriteWithin(base::ByteView bytes);

  std::unique_ptr<net::Conn> conn_;
  std::string buffer_;  // bytes read from the connection, not yet decoded
  std::string token_;
  safety::Device device_;
  base::CancelFunc cancel_;
  base::Context::Registration close_on_cancel_;
  std::string dir_;
  std::mutex write_mu_;
  std::mutex close_mu_;
  bool closed_ = false;
  // Destroyed first, after Close has ended the connection: on POSIX it waits for the worker.
  std::unique_ptr<Launched> launched_;
};

base::Result<std::unique_ptr<Session>> Start(const base::Context& ctx, const safety::Device& device,
                                             const release::Progress& progress, const StartOptions& options = {});

// A session that ends right after the worker's access check; nothing is written.
base::Error Preflight(const base::Context& ctx, const safety::Device& device, const release::Progress& progress,
                      const StartOptions& options = {});

}  // namespace worker
