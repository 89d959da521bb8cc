/*
 * On POSIX the strings are used as given: the arguments after argv[0], or none when argc is below
 * one. An environment value is getenv's result copied, or nothing when unset.
 */
#include <cstdlib>

#include "base/process_text.h"

namespace base {

std::vector<std::string> CommandLineArgs(int argc, char** argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace base
