#include "worker/serve.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/file.h"
#include "worker/handshake.h"
#include "worker/image.h"
#include "worker/skipped.h"
#include "worker/socket.h"

namespace worker {

const base::Error ErrMustProbeFirst = base::Error::New("writer sessions must begin with a read-only check");
const base::Error ErrSelectionChanged = base::Error::New("the USB selection changed after authentication");
const base::Error ErrNotConfirmed = base::Error::New("USB operation was not confirmed");

namespace {

using namespace std::chrono_literals;

constexpr auto kConnectLimit = 10s;
constexpr auto kEventWriteLimit = 10s;
constexpr auto kJobLimit = 2h;

// The one request the reader hands over to the session.
struct RequestSlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<WireRequest> request;

  void Put(WireRequest r) {
    std::lock_guard lock(mu);
    request = std::move(r);
    cv.notify_all();
  }
  void Wake() {
    std::lock_guard lock(mu);
    cv.notify_all();
  }
  // The request, or nothing once the context has ended.
  std::optional<WireRequest> Take(const base::Context& ctx) {
    auto wake = ctx.OnDone([this] { Wake(); });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return request.has_value() || ctx.Done(); });
    if (!request) return std::nullopt;
    return std::move(request);
  }
};

// Takes the frame and then skip bytes; whatever ends it cancels the job.
void ReadRequests(net::Conn& conn, RequestSlot& slot, JobRunner& runner) {
  std::array<std::uint8_t, 4> header{};
  if (conn.ReadFull(header)) return;
  auto n = DecodeFrameLength(header.data());
  if (!n) return;
  std::string body(*n, '\0');
  if (conn.ReadFull(std::span(reinterpret_cast<std::uint8_t*>(body.data()), body.size()))) return;
  auto request = DecodeRequest(body);
  if (!request) return;
  slot.Put(std::move(*request));
  for (;;) {
    std::uint8_t b[1];
    if (!conn.Read(b) || b[0] != kSkipByte) return;
    runner.Skip();
  }
}

}  // namespace

base::Error ServeWith(const std::string& path, JobRunner& runner) {
  // A document not complete within the limit fails to decode.
  auto data = ReadJobFile(path, kMaxMessage);
  if (!data) return data.error();
  auto job = DecodeJob(*data);
  if (!job) return job.error();
  auto target = CheckJobConnection(*job);
  if (!target) return target.error();
  auto conn = net::Conn::Dial(target->Address, base::Clock::now() + kConnectLimit);
  if (!conn) return conn.error();
  net::Conn& c = **conn;
  if (base::Error err = WorkerHandshake(c, target->Token)) return err;

  // The job's own root: not bound by any caller, ended by the reader, a failed event
  // write or the end of the session.
  auto [job_ctx, cancel_job] = base::WithCancel(base::Context::Background());
  auto [wait_ctx, cancel_wait] = base::WithTimeout(job_ctx, kJobLimit);
  RequestSlot slot;
  std::thread reader([&c, &slot, &runner, cancel_job] {
    ReadRequests(c, slot, runner);
    cancel_job();
  });
  struct Stop {
    net::Conn& conn;
    base::CancelFunc cancel;
    std::thread& reader;
    ~Stop() {
      cancel();
      conn.Close();
      reader.join();
    }
  } stop{c, cancel_job, reader};

  const std::string token = job->Token;
  EventWriter emit = [&c, token, cancel_job](Event e) {
    e.Token = token;
    std::string line = EncodeEvent(e);
    // Every event sets its own deadline.
    c.SetWriteDeadline(base::Clock::now() + kEventWriteLimit);
    if (c.WriteAll(base::AsBytes(line))) cancel_job();
  };

  base::Error result;
  if (job->Session && !job->Probe) {
    result = ErrMustProbeFirst;
  } else if ((result = runner.Run(wait_ctx, *job, emit)); !result && job->Session) {
    emit(Event{.Ready = true});
    auto request = slot.Take(wait_ctx);
    if (!request) {
      result = wait_ctx.Err();
    } else if (request->Device != job->Request.Device) {
      result = ErrSelectionChanged;
    } else if (!request->Confirmed) {
      result = ErrNotConfirmed;
    } else {
      // The write gets its whole time limit from the moment its request arrived.
      auto [write_ctx, cancel_write] = base::WithTimeout(job_ctx, kJobLimit);
      Job write;
      write.Request = std::move(*request);
      result = runner.Run(write_ctx, write, emit);
      cancel_write();
    }
  }
  cancel_wait();

  Event final{.Finished = true};
  if (result && base::Is(result, VerificationSkipped())) {
    final.Skipped = true;
    result = {};
  } else if (result) {
    final.Error = result.message();
  }
  emit(final);
  return result;
}

}  // namespace worker
