/*
 * Runs download-only mode as a straight line of steps. It reads the release key and fetches the
 * stable channel envelope. It verifies the envelope against the key, the image host, the stable
 * channel and the current time. It then downloads into the folder, printing progress through a
 * ProgressPrinter. Any failure is logged as one line and gives status 1.
 */
#include "cli/download_only.h"

#include <chrono>

#include <fmt/format.h>

#include "base/context.h"
#include "base/interrupt.h"
#include "base/log.h"
#include "base/text_output.h"
#include "config/config.h"
#include "release/download.h"
#include "release/verify.h"

namespace cli {

void ProgressPrinter::operator()(std::string_view stage, std::int64_t done, std::int64_t total) {
  if (total <= 0) return;  // a verified release always has a positive size
  std::int64_t percent = done * 100 / total;
  // Rounded down to a multiple of 5; for example, done 37 of total 100 prints 35, and 99 prints
  // 95.
  std::int64_t rounded = percent / 5 * 5;
  // The check compares only the rounded value, not the stage: a new stage prints only once its
  // value differs from the last line printed.
  if (rounded == last_percent_) return;
  base::WriteText(out_, fmt::format("{}: {}%\n", stage, rounded));
  last_percent_ = rounded;
}

namespace {

int Fatal(const base::Error& err) {
  base::Log(err.message());
  return 1;
}

}  // namespace

int RunDownloadOnly(const std::string& folder) {
  auto key = config::Key();
  if (!key) return Fatal(key.error());
  // An interruption cancels the download, which then removes its partial file; the mode
  // ends with the cancellation as its error line.
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // This watcher lives until the function returns, so an interrupt covers the fetch, the
  // verification and the download alike.
  base::InterruptWatch interrupt(cancel);
  auto envelope = release::Fetch(ctx, config::StableURL());
  if (!envelope) return Fatal(envelope.error());
  // The time is cast to nanoseconds to match the type of the manifest's expiry time.
  auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  auto manifest = release::VerifyChannel(*envelope, *key, config::ImageHost(), config::kChannelStable, now);
  if (!manifest) return Fatal(manifest.error());
  base::WriteText(stdout, fmt::format("Authenticated Korvale {}, {} channel, {} bytes\n", manifest->Version,
                                      manifest->Channel, manifest->Size));

  ProgressPrinter printer;
  // The callback only forwards to the local printer, which outlives the Download call.
  auto path = release::Download(ctx, *manifest, folder,
                                [&printer](std::string_view stage, std::int64_t done, std::int64_t total) {
                                  printer(stage, done, total);
                                });
  if (!path) return Fatal(path.error());
  base::WriteText(stdout, fmt::format("Verified SHA-256 {}\nISO saved to {}\n", manifest->SHA256, *path));
  return 0;
}

}  // namespace cli
