// Error values: a message, optional wrapped causes, an identity and an optional kind.
// An empty Error means success; nothing is thrown across component boundaries.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace base {

// Tags a family of errors so callers can recognise them anywhere along the unwrap chain.
struct Kind {
  const char* name;
};

// Ignoring a returned error does not compile; say why where dropping one is right.
class [[nodiscard]] Error {
 public:
  Error() = default;
  // A failure handed on unchanged, so TRY and Fail work in functions returning an Error too.
  Error(std::unexpected<Error> failure);

  // A fresh error with a fixed text; each call makes a distinct identity.
  static Error New(std::string message, const Kind* kind = nullptr);
  // An error whose text is `message` and whose causes stay retrievable.
  static Error Wrapping(std::string message, std::vector<Error> causes, const Kind* kind = nullptr);

  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }

  // The full text; empty for success.
  const std::string& message() const;
  const Kind* kind() const;
  // Direct causes: one for a wrapping error, several for a joined error.
  const std::vector<Error>& causes() const;
  // The first cause, or an empty error.
  Error Unwrap() const;

  // Identity: true when both name the same error value (not the same text).
  bool SameAs(const Error& other) const { return node_ == other.node_; }

 private:
  struct Node {
    std::string message;
    std::vector<Error> causes;
    const Kind* kind = nullptr;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

inline Error::Error(std::unexpected<Error> failure) : Error(std::move(failure.error())) {}

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// True when `target` (by identity) is `err` or any error it wraps or joins.
bool Is(const Error& err, const Error& target);
// True when `err` or anything it wraps or joins carries `kind`.
bool HasKind(const Error& err, const Kind& kind);
// The first error along the chain that carries `kind`, or an empty error.
Error FindKind(const Error& err, const Kind& kind);

// Joins the non-empty errors; their texts one per line. Empty when all are empty.
Error Join(std::vector<Error> errs);

namespace detail {
template <typename T>
struct FormatValueT {
  using type = std::decay_t<T>;
};
template <>
struct FormatValueT<Error> {
  using type = std::string;
};
template <typename T>
using FormatValue = typename FormatValueT<std::decay_t<T>>::type;

template <typename T>
const T& FormatArg(const T& v) {
  return v;
}
inline const std::string& FormatArg(const Error& e) { return e.message(); }

inline void CollectCauses(std::vector<Error>&) {}
template <typename T, typename... Rest>
void CollectCauses(std::vector<Error>& out, const T& first, const Rest&... rest) {
  if constexpr (std::is_same_v<std::decay_t<T>, Error>) {
    if (first) out.push_back(first);
  }
  CollectCauses(out, rest...);
}
}  // namespace detail

// Formats a message with {fmt}; every Error argument prints its text and is wrapped,
// so it stays retrievable (the "%w" of the message formats).
template <typename... Args>
Error Errorf(fmt::format_string<detail::FormatValue<Args>...> format, const Args&... args) {
  std::string message = fmt::vformat(fmt::string_view(format), fmt::make_format_args(detail::FormatArg(args)...));
  std::vector<Error> causes;
  detail::CollectCauses(causes, args...);
  if (causes.empty()) return Error::New(std::move(message));
  return Error::Wrapping(std::move(message), std::move(causes));
}

}  // namespace base

template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
  auto format(const base::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
