/* The NanoVG OpenGL 2 back end, on the platform's OpenGL declarations. */
#include "gui_gl.h"
#include "nanovg.h"
#define NANOVG_GL2_IMPLEMENTATION
#include "nanovg_gl.h"
