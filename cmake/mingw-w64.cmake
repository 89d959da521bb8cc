# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, which
# std::thread needs on GCC 12). Tests run under Wine.
# TARLUME_MINGW_PREFIX (cache variable or environment) names the prebuilt dependency prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT TARLUME_MINGW_PREFIX AND DEFINED ENV{TARLUME_MINGW_PREFIX})
  set(TARLUME_MINGW_PREFIX "$ENV{TARLUME_MINGW_PREFIX}")
endif()
# try_compile projects re-read this file and need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARLUME_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(TARLUME_MINGW_PREFIX)
  list(PREPEND CMAKE_FIND_ROOT_PATH "${TARLUME_MINGW_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
