#include "base/text_output.h"

namespace base {

// Terminals here take UTF-8 as it is.
void WriteText(std::FILE* out, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

}  // namespace base
