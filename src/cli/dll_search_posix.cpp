#include "cli/dll_search.h"

namespace cli {

// The program loads no libraries by name at run time here.
void RestrictDllSearchPath() {}

}  // namespace cli
