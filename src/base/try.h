// TRY: hands a failure back to the caller in one word, for `base::Error` and `base::Result<T>`.
//
//   base::Error Save() { TRY(Open()); auto size = TRY(Size()); ... }
//
// On an Error it returns the error when there is one; on a Result<T> it returns the error
// or yields the value. The enclosing function may return either an Error or any Result<U>.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#include "base/error.h"

namespace base::detail {

inline bool TryFailed(const Error& e) { return static_cast<bool>(e); }
template <typename T>
bool TryFailed(const std::expected<T, Error>& r) {
  return !r.has_value();
}

inline std::unexpected<Error> TryFailure(Error e) { return std::unexpected<Error>(std::move(e)); }
template <typename T>
std::unexpected<Error> TryFailure(const std::expected<T, Error>& r) {
  return std::unexpected<Error>(r.error());
}

inline void TryValue(const Error&) {}
template <typename T>
auto TryValue(std::expected<T, Error>&& r) {
  if constexpr (!std::is_void_v<T>) return T(std::move(*r));
}
template <typename T>
auto TryValue(const std::expected<T, Error>& r) {
  if constexpr (!std::is_void_v<T>) return T(*r);
}

}  // namespace base::detail

// A GNU statement expression (GCC and Clang, the only compilers of this build); __extension__
// keeps -Wpedantic quiet about it.
#define TRY(...)                                                                             \
  __extension__({                                                                            \
    auto&& tarlume_try_ = (__VA_ARGS__);                                                     \
    if (::base::detail::TryFailed(tarlume_try_))                                             \
      return ::base::detail::TryFailure(std::forward<decltype(tarlume_try_)>(tarlume_try_)); \
    ::base::detail::TryValue(std::forward<decltype(tarlume_try_)>(tarlume_try_));            \
  })
