/* The OpenGL declarations NanoVG and the renderer use, on Windows: every function past
 * OpenGL 1.1 through GLEW's loader (opengl32 exports only 1.1). */
#pragma once
#include <GL/glew.h>
