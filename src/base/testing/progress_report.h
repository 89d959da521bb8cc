// Test support: one recorded progress report, comparable and printable in failures.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace base::testing {

struct Report {
  std::string stage;
  std::int64_t done, total;
  bool operator==(const Report&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "(" << r.stage << ", " << r.done << ", " << r.total << ")";
}

}  // namespace base::testing
