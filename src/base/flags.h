// Command-line flags in the common single/double dash form.
#pragma once

#include <cstdio>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace base {

class FlagSet {
 public:
  enum class Outcome { kOk, kHelp, kError };

  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  // The returned pointers stay valid for the life of the set.
  bool* Bool(std::string name, bool value, std::string usage);
  std::string* String(std::string name, std::string value, std::string usage);

  // Parses the arguments after the program name. On help or error, prints the complaint
  // (if any) and the usage list to `err`.
  Outcome Parse(std::span<const std::string> args, std::FILE* err = stderr);
  // Arguments left after the flags.
  const std::vector<std::string>& Args() const { return rest_; }
  void PrintUsage(std::FILE* out) const;

  // The exit status a command line tool uses for an outcome: 0 for help, 2 for errors.
  static int ExitStatus(Outcome o) { return o == Outcome::kHelp ? 0 : 2; }

 private:
  struct Flag {
    std::string name;
    std::string usage;
    bool is_bool = false;
    bool bool_value = false;
    std::string text_value;
  };
  Flag* Lookup(const std::string& name);
  Outcome Fail(std::FILE* err, const std::string& complaint) const;

  std::string program_;
  std::deque<Flag> flags_;
  std::vector<std::string> rest_;
};

}  // namespace base
