#include "gui/gl_loader.h"

namespace gui {

// libGL is linked directly and exports every function.
bool LoadGlFunctions() { return true; }

}  // namespace gui
