/*
 * Starts the elevated worker for one drive and turns its authenticated connection into a Session.
 * Start writes a job file holding a fresh random token, launches the worker, and runs an accept
 * thread that admits connections and gives each to its own Authenticate task. All of them share
 * one Rendezvous: the first task to prove the token claims it and stores its connection, while
 * Start waits on the condition variable for that winner, the worker's exit, an accept failure,
 * cancellation or the connect limit. Start then reads events until the worker reports ready. Write
 * sends the one framed request and relays progress until the final event. SkipVerification may add
 * skip bytes meanwhile, and Close ends everything once.
 */
#include "worker/session.h"

#include <condition_variable>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "base/log.h"
#include "base/scope_guard.h"
#include "base/wait_group.h"
#include "device/access.h"
#include "worker/handshake.h"
#include "worker/skipped.h"

namespace worker {

const base::Error ErrTimedOut = base::Error::New("administrator authentication timed out; no USB data was changed");
const base::Error ErrStoppedBeforeConnecting = base::Error::New("USB writer stopped before connecting");
const base::Error ErrStoppedBeforeCheck = base::Error::New("USB writer stopped before its access check");
const base::Error ErrUnexpectedReply = base::Error::New("unexpected USB writer reply");
const base::Error ErrConfirmOriginal = base::Error::New("confirm the original USB selection before writing");

namespace {

using namespace std::chrono_literals;

// Each WriteWithin gets this long from its own start, so a worker that stops reading cannot block
// a frame or a skip byte forever.
constexpr auto kWriteLimit = 10s;
constexpr std::size_t kReadChunk = 4096;
// A worker never sends an event near this size; a larger one is not an event.
constexpr std::size_t kMaxEvent = 1 << 20;

// Everything the accept task, the handshake tasks, the worker's exit and the waiting
// Start share. Connections stay owned by their handshake task until one wins.
struct Rendezvous {
  std::mutex mu;
  std::condition_variable cv;
  // Set by Start once it stops waiting; after that Admit refuses every connection and no task may
  // claim.
  bool stopped = false;
  bool claimed = false;  // a worker proved the token; its answer is being written
  std::unique_ptr<net::Conn> winner;
  // Set when the claimed connection's Answer failed; it ends Start's wait just as a winner does.
  base::Error winner_err;
  bool exited = false;
  base::Error exit_err;
  // Only failures other than the listener being closed land here.
  base::Error accept_err;
  std::vector<net::Conn*> pending;  // being authenticated, oldest first
  std::vector<net::Conn*> evicted;  // closed to make room, still owned by their task

  // Notifying under the lock means a waiter that has just checked its predicate cannot miss the
  // wake-up.
  void Notify() {
    std::lock_guard lock(mu);
    cv.notify_all();
  }
};

// Called in the order connections were accepted. The newest connection always gets a
// slot, so silent strays cannot shut the worker out.
bool Admit(Rendezvous& rv, net::Conn* conn) {
  std::lock_guard lock(rv.mu);
  // A refused connection is dropped by the acceptor and closed when its unique_ptr is destroyed.
  if (rv.stopped || rv.claimed) return false;
  // Example: with 16 pending, a 17th arrival closes the oldest and moves it to evicted, then takes
  // the freed place; the oldest stays owned by its task, which frees it.
  if (rv.pending.size() >= kMaxCandidates) {
    net::Conn* oldest = rv.pending.front();
    rv.pending.erase(rv.pending.begin());
    rv.evicted.push_back(oldest);
    // Closing from this thread is allowed: Conn::Close only shuts the socket down while the owning
    // task is inside a call and defers the real close until it leaves.
    oldest->Close();
  }
  rv.pending.push_back(conn);
  return true;
}

// Runs the handshake of an admitted connection.
void Authenticate(const std::shared_ptr<Rendezvous>& rv, std::unique_ptr<net::Conn> conn, const base::Bytes& token,
                  std::chrono::steady_clock::duration proof_wait) {
  // Kept so the entry can still be erased from pending and evicted after conn has been moved into
  // winner.
  net::Conn* raw = conn.get();
  auto forget = [&] {
    std::erase(rv->pending, raw);
    std::erase(rv->evicted, raw);
  };
  InterfaceHandshake hs(*conn, token);
  base::Error err = hs.Verify(base::Clock::now() + proof_wait);
  if (base::Is(err, ErrAuthFailed)) {
    // Any local process may connect: a failed proof is a stranger's, never the session's outcome.
    base::Log("dropped a local connection that failed the USB writer token proof");
  }
  {
    std::lock_guard lock(rv->mu);
    // A failed proof, a finished wait or an earlier claim ends this task; conn is freed on return,
    // and the notify lets Start re-check its predicate.
    if (err || rv->stopped || rv->claimed) {
      forget();
      rv->cv.notify_all();
      return;
    }
    // Claiming under the lock makes this the only connection that can win. It also keeps Start
    // waiting even if the worker exits before Answer completes.
    rv->claimed = true;
  }
  // Answer does network I/O, so it runs outside the lock; if Start stops meanwhile it closes this
  // still-pending connection, which ends Answer.
  err = hs.Answer();
  std::lock_guard lock(rv->mu);
  forget();
  if (err) {
    rv->winner_err = err;
  } else {
    rv->winner = std::move(conn);
  }
  rv->cv.notify_all();
}

}  // namespace

Session::~Session() { Close(); }

// close_mu_ and closed_ make a second or concurrent call return without doing anything.
void Session::Close() {
  std::lock_guard lock(close_mu_);
  if (closed_) return;
  closed_ = true;
  cancel_();
  if (conn_) conn_->Close();
  // Drops the callback that holds a raw pointer to conn_.
  close_on_cancel_.Reset();
  // A failure to remove the folder is dropped here.
  if (!dir_.empty()) (void)RemoveJobFolder(dir_);
}

base::Error Session::WriteWithin(base::ByteView bytes) {
  // write_mu_ keeps the request frame and the skip bytes from interleaving on the connection; the
  // deadline is cleared afterwards so it cannot linger into a later write.
  std::lock_guard lock(write_mu_);
  conn_->SetWriteDeadline(base::Clock::now() + kWriteLimit);
  base::Error err = conn_->WriteAll(bytes);
  conn_->SetWriteDeadline(std::nullopt);
  return err;
}

// Leading white space is discarded, then JsonValueEnd marks where the value ends. Example: a
// buffer of a newline, then {"a":1}{ yields {"a":1} and keeps { for the next call. A non-object
// value is taken to run to the end of the buffer and goes to DecodeEvent whole.
base::Result<Event> Session::NextEvent() {
  for (;;) {
    std::size_t start = buffer_.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) {
      buffer_.clear();
    } else {
      buffer_.erase(0, start);
      if (auto end = JsonValueEnd(buffer_)) {
        std::string value = buffer_.substr(0, *end);
        buffer_.erase(0, *end);
        return DecodeEvent(value);
      }
      // Checked only while the value is incomplete, so an endless event ends with an error instead
      // of growing the buffer without bound.
      if (buffer_.size() > kMaxEvent) return base::Fail(base::Error::New("USB writer event is too large"));
    }
    char chunk[kReadChunk];
    auto n = conn_->Read(std::span(reinterpret_cast<std::uint8_t*>(chunk), sizeof chunk));
    if (!n) return base::Fail(n.error());
    buffer_.append(chunk, *n);
  }
}

base::Error Session::Receive(const base::Context& ctx, const release::Progress& progress, bool ready_expected) {
  for (;;) {
    auto event = NextEvent();
    if (!event) {
      // If the context ended, its error wins: its end closed the connection, which made the read
      // fail.
      if (base::Error done = ctx.Err()) return done;
      return base::Errorf("USB writer disconnected: {}", event.error());
    }
    if (!base::ConstantTimeEqual(base::AsBytes(event->Token), base::AsBytes(token_))) return ErrAuthFailed;
    switch (KindOf(*event)) {
      case EventKind::kFinal:
        if (!event->Error.empty()) return base::Error::New(event->Error);
        // While waiting for ready, even an error-free final event means the worker quit before its
        // check finished.
        if (ready_expected) return ErrStoppedBeforeCheck;
        if (event->Skipped) return VerificationSkipped();
        return {};
      case EventKind::kReady:
        // A ready event during a write is a protocol breach.
        return ready_expected ? base::Error() : ErrUnexpectedReply;
      case EventKind::kProgress:
        progress(event->Stage, event->Done, event->Total);
        break;
    }
  }
}

base::Error Session::Write(const base::Context& ctx, const imaging::Request& request,
                           const release::Progress& progress) {
  // Only a confirmed request for the very device the session started with is sent; ServeWith on
  // the worker side refuses the others too.
  if (!request.Confirmed || request.Device != device_) return ErrConfirmOriginal;
  if (base::Error done = ctx.Err()) return done;
  auto body = EncodeRequest({request.Device, request.Confirmed, request.Image, request.Release});
  if (!body) return body.error();
  auto frame = EncodeFrame(*body);
  if (!frame) return frame.error();
  // The caller's context may be another than the session's: its end closes the connection too.
  auto registration = ctx.OnDone([conn = conn_.get()] { conn->Close(); });
  if (base::Error err = WriteWithin(base::AsBytes(*frame))) {
    // A write that failed because ctx ended reports the context's error.
    if (base::Error done = ctx.Err()) return done;
    return err;
  }
  return Receive(ctx, progress, false);
}

base::Error Session::SkipVerification() {
  // After the request the worker calls runner.Skip for each such byte; any other byte ends its
  // reading.
  const std::uint8_t skip[1] = {kSkipByte};
  return WriteWithin(skip);
}

base::Result<std::unique_ptr<Session>> Start(const base::Context& ctx, const safety::Device& device,
                                             const release::Progress& progress, const StartOptions& options) {
  // Cancellation, the device check and the user's own access check all run before anything is
  // created or launched.
  if (base::Error done = ctx.Err()) return base::Fail(done);
  if (base::Error err = safety::Validate(device, 0)) return base::Fail(err);
  if (base::Error err = device::CheckUserAccess(ctx, device)) return base::Fail(err);

  auto [session_ctx, cancel] = base::WithCancel(ctx);
  // Every failed return cancels session_ctx, which the launcher received, so a started worker is
  // not left running.
  base::ScopeGuard cancel_on_failure([cancel] { cancel(); });

  auto listener = net::Listener::Listen();
  if (!listener) return base::Fail(listener.error());
  auto token = base::RandomBytes(kTokenSize);
  if (!token) return base::Fail(token.error());
  std::string token_text = base::HexLower(*token);

  auto dir = MakeJobFolder();
  if (!dir) return base::Fail(dir.error());
  base::ScopeGuard remove_on_failure([d = *dir] { (void)RemoveJobFolder(d); });
  if (options.on_job_folder) options.on_job_folder(*dir);

  Job job;
  job.Request.Device = device;
  // The job always asks for the read-only check first; ServeWith refuses a session job without
  // Probe.
  job.Request.Confirmed = true;
  job.Session = true;
  job.Probe = true;
  job.Address = (*listener)->Address();
  job.Token = token_text;
  auto content = EncodeJob(job);
  if (!content) return base::Fail(content.error());
  std::string job_path = JobFilePath(*dir);
  if (base::Error err = WriteJobFile(job_path, *content)) return base::Fail(err);

  std::string exe = options.executable;
  if (exe.empty()) {
    auto found = ExecutablePath();
    if (!found) return base::Fail(found.error());
    exe = *found;
  }
  // Reported before the launch, as the launch may wait on an elevation prompt.
  progress(kStageWaitingForPermission, 0, 1);

  auto rv = std::make_shared<Rendezvous>();
  // Holds rv by shared_ptr, so the callback stays valid even if it runs after Start has returned.
  OnWorkerExit on_exit = [rv](base::Error err) {
    std::lock_guard lock(rv->mu);
    rv->exited = true;
    rv->exit_err = err;
    rv->cv.notify_all();
  };
  auto launched = options.launcher ? options.launcher(session_ctx, exe, job_path, on_exit)
                                   : launch(session_ctx, exe, job_path, on_exit);
  if (!launched) return base::Fail(launched.error());

  // Accept until one connection proves the token; strays are dropped without delaying it.
  base::WaitGroup handshakes;
  // The raw listener pointer stays valid because Start closes the listener and joins this thread
  // before the listener is destroyed.
  std::thread acceptor([&handshakes, rv, token = *token, l = listener->get(), proof_wait = options.proof_wait] {
    for (;;) {
      auto conn = l->Accept();
      if (!conn) {
        std::lock_guard lock(rv->mu);
        if (!base::Is(conn.error(), net::ErrClosed)) rv->accept_err = conn.error();
        rv->cv.notify_all();
        return;
      }
      if (!Admit(*rv, conn->get())) continue;
      auto holder = std::make_shared<std::unique_ptr<net::Conn>>(std::move(*conn));
      handshakes.Go([rv, token, holder, proof_wait] { Authenticate(rv, std::move(*holder), token, proof_wait); });
    }
  });
  // The wait's predicate checks session_ctx, so its end must wake the condition variable.
  auto wake = session_ctx.OnDone([rv] { rv->Notify(); });
  std::unique_ptr<net::Conn> conn;
  base::Error wait_err;
  {
    // Counted from after the launch; the default is 120 seconds.
    auto deadline = base::Clock::now() + options.connect_wait;
    std::unique_lock lock(rv->mu);
    rv->cv.wait_until(lock, deadline, [&] {
      if (rv->winner || rv->winner_err || session_ctx.Done()) return true;
      // A worker that proved the token is given the moment it needs for the answer.
      return !rv->claimed && (rv->exited || static_cast<bool>(rv->accept_err));
    });
    // Checked in this order, so a winner is used even when the worker exited or the context ended
    // at the same moment.
    if (rv->winner) {
      conn = std::move(rv->winner);
    } else if (rv->winner_err) {
      wait_err = rv->winner_err;
    } else if (session_ctx.Done()) {
      wait_err = session_ctx.Err();
    } else if (rv->accept_err) {
      wait_err = rv->accept_err;
    } else if (rv->exited) {
      wait_err = rv->exit_err ? rv->exit_err : ErrStoppedBeforeConnecting;
    } else {
      wait_err = ErrTimedOut;
    }
    // After stopped is set no task can claim; closing the pending connections ends their
    // handshakes promptly.
    rv->stopped = true;
    for (net::Conn* c : rv->pending) c->Close();
  }
  (*listener)->Close();
  // The acceptor is joined before handshakes.Wait so that no new task can start after the wait.
  acceptor.join();
  handshakes.Wait();
  wake.Reset();
  if (wait_err) return base::Fail(wait_err);

  std::unique_ptr<Session> session(new Session());
  session->conn_ = std::move(conn);
  session->token_ = token_text;
  session->device_ = device;
  session->cancel_ = cancel;
  session->dir_ = *dir;
  session->launched_ = std::move(*launched);
  cancel_on_failure.Dismiss();
  remove_on_failure.Dismiss();
  // From now on the end of the session context closes the connection, ending any blocked read or
  // write.
  session->close_on_cancel_ = session_ctx.OnDone([c = session->conn_.get()] { c->Close(); });

  // Only the access check is bounded by ready_wait; the deadline is cleared afterwards so a long
  // write is not cut short.
  session->conn_->SetReadDeadline(base::Clock::now() + options.ready_wait);
  if (base::Error err = session->Receive(session_ctx, progress, true)) {
    // The guards were dismissed, so Close is what ends the worker and removes the folder here.
    session->Close();
    return base::Fail(err);
  }
  session->conn_->SetReadDeadline(std::nullopt);
  return session;
}

base::Error Preflight(const base::Context& ctx, const safety::Device& device, const release::Progress& progress,
                      const StartOptions& options) {
  auto session = Start(ctx, device, progress, options);
  if (!session) return session.error();
  (*session)->Close();
  return {};
}

}  // namespace worker
