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
template <typename R>
  requires(!std::is_same_v<std::decay_t<R>, Error>)
std::unexpected<Error> TryFailure(R&& r) {
  return std::unexpected<Error>(std::forward<R>(r).error());
}

inline void TryValue(Error&&) {}
inline void TryValue(const Error&) {}
template <typename R>
  requires(!std::is_same_v<std::decay_t<R>, Error>)
decltype(auto) TryValue(R&& r) {
  if constexpr (std::is_void_v<typename std::decay_t<R>::value_type>) {
    return;
  } else {
    return typename std::decay_t<R>::value_type(*std::forward<R>(r));
  }
}

}  // namespace base::detail

// A GNU statement expression (GCC and Clang, the only compilers of this build); __extension__
// keeps -Wpedantic quiet about it.
#define TRY(...)                                                                               \
  __extension__({                                                                              \
    auto&& tarlume_try_ = (__VA_ARGS__);                                                       \
    if (::base::detail::TryFailed(tarlume_try_))                                                \
      return ::base::detail::TryFailure(std::forward<decltype(tarlume_try_)>(tarlume_try_));   \
    ::base::detail::TryValue(std::forward<decltype(tarlume_try_)>(tarlume_try_));              \
  })
