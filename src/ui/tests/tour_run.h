// Runs the practice tour (or any shell command) from a test and keeps its status and
// output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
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

}  // namespace ui
