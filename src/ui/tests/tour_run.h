// Runs the practice tour (or any shell command) from a test and keeps its status and
// output. TARLUME_TOUR is the tour's path.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace ui {

struct tourRun {
  int status = -1;
  std::string output;
};

// Runs a shell command and reads its output.
inline tourRun runCommand(const std::string& command) {
  tourRun out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out.output += buf;
  int raw = ::pclose(p);
  out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// Runs the tour with its own temporary folder, after `before` (variables set for it, a
// command it runs under); standard error joins the output.
inline tourRun runTour(const std::filesystem::path& tmp, const std::string& args, const std::string& before = {}) {
  return runCommand("TMPDIR='" + tmp.string() + "' " + before + " '" TARLUME_TOUR "' " + args + " 2>&1");
}

}  // namespace ui
