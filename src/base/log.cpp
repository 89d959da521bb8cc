#include "base/log.h"

#include <ctime>
#include <mutex>

#include "base/text_output.h"
#include "base/unicode.h"

namespace base {

namespace {
std::mutex g_mu;
std::FILE* g_out = nullptr;

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

// One entry is one line, whatever the message holds: stage and error texts come from
// elsewhere (joined errors have a line each), and none may break a line or fake another.
// A trailing newline only ends the entry.
std::string LogLine(std::string_view message) {
  if (message.ends_with('\n')) message.remove_suffix(1);
  return LogTimestamp() + ' ' + PrintableUTF8(message) + '\n';
}
}  // namespace

std::string LogTimestamp() {
  std::tm tm = LocalTime(std::time(nullptr));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

void Log(std::string_view message) {
  std::string line = LogLine(message);
  std::lock_guard lock(g_mu);
  WriteText(g_out ? g_out : stderr, line);
}

void SetLogOutput(std::FILE* out) {
  std::lock_guard lock(g_mu);
  g_out = out;
}

}  // namespace base
