/*
 * Drops the application folder and the current folder from the default library search, leaving
 * only System32.
 */
#include <windows.h>

#include "cli/dll_search.h"

namespace cli {

void RestrictDllSearchPath() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

}  // namespace cli
