#include <windows.h>

#include "gui/gl_loader.h"
#include "gui_gl.h"

#include "base/log.h"

// opengl32 is delay-loaded: the executable also runs elevated as the worker and must not
// load it from beside itself at start. mingw-w64's delay-load thunks do not keep the
// floating-point argument registers, so a first call of glClearColor through one would
// pass garbage: every opengl32 import is bound here, before any OpenGL call.
extern "C" const IMAGE_DELAYLOAD_DESCRIPTOR __DELAY_IMPORT_DESCRIPTOR_libopengl32_a;
extern "C" FARPROC WINAPI __delayLoadHelper2(const IMAGE_DELAYLOAD_DESCRIPTOR*, FARPROC*);
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace gui {
namespace {

bool BindOpenGl32() {
  const auto& descriptor = __DELAY_IMPORT_DESCRIPTOR_libopengl32_a;
  auto* base = reinterpret_cast<unsigned char*>(&__ImageBase);
  auto* iat = reinterpret_cast<FARPROC*>(base + descriptor.ImportAddressTableRVA);
  auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor.ImportNameTableRVA);
  for (; names->u1.AddressOfData != 0; ++names, ++iat) {
    if (!__delayLoadHelper2(&descriptor, iat)) return false;
  }
  return true;
}

}  // namespace

bool LoadGlFunctions() {
  static const bool bound = BindOpenGl32();
  if (!bound) {
    base::Log("gui: cannot load opengl32.dll");
    return false;
  }
  GLenum status = glewInit();
  if (status != GLEW_OK) {
    base::Logf("gui: cannot load the OpenGL functions: {}", reinterpret_cast<const char*>(glewGetErrorString(status)));
    return false;
  }
  if (!GLEW_VERSION_2_0) {
    base::Log("gui: OpenGL 2.0 or later is needed");
    return false;
  }
  return true;
}

}  // namespace gui
