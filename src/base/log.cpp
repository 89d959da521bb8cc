#include "base/log.h"

#include <ctime>
#include <mutex>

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
}  // namespace

std::string LogTimestamp() {
  std::tm tm = LocalTime(std::time(nullptr));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

void Log(std::string_view message) {
  std::string line = LogTimestamp();
  line += ' ';
  line += message;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard lock(g_mu);
  std::FILE* out = g_out ? g_out : stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

void SetLogOutput(std::FILE* out) {
  std::lock_guard lock(g_mu);
  g_out = out;
}

}  // namespace base
