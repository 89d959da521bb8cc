/* The OpenGL declarations NanoVG and the renderer use: the system's libGL exports every
 * function, so its prototypes are used directly. */
#pragma once
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
