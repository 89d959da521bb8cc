# Installs the build into an empty prefix and fails unless it holds exactly the files that
# WANT lists, separated by blanks (the program, and on Windows its console launcher): the
# test-hook twin, whose settings the environment may replace, must never ship.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed: ${status}")
endif()
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
file(REMOVE_RECURSE "${PREFIX}")
list(SORT installed)
separate_arguments(want UNIX_COMMAND "${WANT}")
list(SORT want)
if(NOT installed STREQUAL want)
  message(FATAL_ERROR "installed files: '${installed}' (want only '${want}')")
endif()
