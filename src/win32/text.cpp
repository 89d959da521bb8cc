/*
 * Turns a failed Status into an error: with no code it names the call, with system text it uses
 * that text alone, and otherwise it names the call and the number.
 */
#include <fmt/format.h>

#include "win32/api.h"

namespace win32 {

base::Error Failure(Api& api, std::string_view call, Status status) {
  if (status.error == kErrorSuccess) return base::Error::New(fmt::format("{} failed without an error code", call));
  std::string text = api.MessageText(status.error);
  if (text.empty()) return base::Error::New(fmt::format("{} failed with error {}", call, status.error));
  return base::Error::New(std::move(text));
}

}  // namespace win32
