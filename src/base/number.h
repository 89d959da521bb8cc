// Whole numbers read from text that must be one and nothing else: a flag's value, a port, a
// peer's answer.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace base {

// The number the whole of `text` spells in decimal; nothing for empty text, any other
// character (spaces and '+' included, '-' on an unsigned type) or a value out of T's range.
template <typename T>
std::optional<T> ParseWhole(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace base
