// Internal: makes the OpenGL functions callable on the current context.
#pragma once

namespace gui {

// Called with a new context current, before any OpenGL call; false when the
// functions the renderer needs are missing.
bool LoadGlFunctions();

}  // namespace gui
