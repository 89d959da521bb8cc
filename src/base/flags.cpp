/*
 * Registers boolean and string flags as Flag records in a deque and parses an argument list
 * against them, writing each value through the pointer its registration returned. Parse walks the
 * arguments from the front and stops at the first one without a leading dash, or just after a lone
 * "--". The remainder goes to rest_ for Args. Every failure goes through Fail, which prints the
 * complaint and then PrintUsage's sorted list.
 */
#include "base/flags.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text_output.h"

namespace base {

namespace {
// Accepts only the twelve exact spellings listed. On any other text it returns false and leaves
// *out unchanged, so a rejected value keeps the flag's earlier setting.
bool ParseBool(const std::string& s, bool* out) {
  static const char* const kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (const char* t : kTrue) {
    if (s == t) return *out = true, true;
  }
  for (const char* f : kFalse) {
    if (s == f) return *out = false, true;
  }
  return false;
}
}  // namespace

bool* FlagSet::Bool(std::string name, bool value, std::string usage) {
  // A deque keeps earlier elements in place when emplace_back appends, so pointers handed out by
  // Bool and String stay valid as more flags are added.
  Flag& f = flags_.emplace_back();
  f.name = std::move(name);
  f.usage = std::move(usage);
  f.is_bool = true;
  f.bool_value = value;
  return &f.bool_value;
}

std::string* FlagSet::String(std::string name, std::string value, std::string usage) {
  Flag& f = flags_.emplace_back();
  f.name = std::move(name);
  f.usage = std::move(usage);
  f.text_value = std::move(value);
  return &f.text_value;
}

// Linear search that returns the first flag registered under the name, or nullptr.
FlagSet::Flag* FlagSet::Lookup(const std::string& name) {
  for (auto& f : flags_) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

void FlagSet::PrintUsage(std::FILE* out) const {
  std::vector<const Flag*> sorted;
  for (const auto& f : flags_) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name < b->name; });
  std::string text = fmt::format("Usage of {}:\n", program_);
  for (const Flag* f : sorted) {
    text += fmt::format("  -{}{}\n    \t{}\n", f->name, f->is_bool ? "" : " string", f->usage);
  }
  WriteText(out, text);
}

FlagSet::Outcome FlagSet::Fail(std::FILE* err, const std::string& complaint) const {
  WriteText(err, complaint + "\n");
  PrintUsage(err);
  return Outcome::kError;
}

FlagSet::Outcome FlagSet::Parse(std::span<const std::string> args, std::FILE* err) {
  rest_.clear();
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // A lone "-" or any argument without a leading dash ends the flags. That argument and
    // everything after it go to rest_.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) {  // a lone "--" ends the flags
      ++i;
      break;
    }
    std::string name = arg.substr(dashes);
    // Rejects forms such as "---x", "-=x" and "--=x", where the name would start with a dash or an
    // equals sign.
    if (name.empty() || name[0] == '-' || name[0] == '=') return Fail(err, "bad flag syntax: " + arg);
    ++i;
    bool has_value = false;
    std::string value;
    // For "-out=a=b" the split is at the first '=', giving name "out" and value "a=b". "-out="
    // sets an empty value.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    Flag* f = Lookup(name);
    if (!f) {
      // Help is recognised only when no flag of that name was registered.
      if (name == "help" || name == "h") {
        PrintUsage(err);
        return Outcome::kHelp;
      }
      return Fail(err, "flag provided but not defined: -" + name);
    }
    // A bare boolean flag means true, and a value can only follow '='. So "-v false" sets v, and
    // "false", having no dash, ends the flags.
    if (f->is_bool) {
      if (!has_value) {
        f->bool_value = true;
      } else if (!ParseBool(value, &f->bool_value)) {
        return Fail(err, fmt::format("invalid boolean value \"{}\" for -{}: parse error", value, name));
      }
      continue;
    }
    if (!has_value) {
      // The next argument is taken whatever it looks like: with {"-out", "-v"}, out becomes "-v".
      if (i >= args.size()) return Fail(err, "flag needs an argument: -" + name);
      value = args[i++];
    }
    f->text_value = value;
  }
  // i counts the arguments consumed as flags, their values and a lone "--". For example, {"-v",
  // "--", "x"} leaves rest_ as {"x"}.
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Outcome::kOk;
}

}  // namespace base
