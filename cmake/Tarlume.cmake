# Shared compile settings and the helpers every component uses.

add_library(tarlume_options INTERFACE)
target_include_directories(tarlume_options INTERFACE "${PROJECT_SOURCE_DIR}/src")
target_compile_options(tarlume_options INTERFACE -Wall -Wextra -Wpedantic)
if(TARLUME_WERROR)
  target_compile_options(tarlume_options INTERFACE -Werror)
endif()
if(WIN32)
  target_compile_definitions(tarlume_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                      _WIN32_WINNT=0x0A00 FMT_HEADER_ONLY)
  target_link_options(tarlume_options INTERFACE -static)
endif()
if(TARLUME_SANITIZE)
  target_compile_options(tarlume_options INTERFACE -fsanitize=${TARLUME_SANITIZE} -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=all)
  target_link_options(tarlume_options INTERFACE -fsanitize=${TARLUME_SANITIZE})
endif()

# tarlume_library(NAME SOURCES ... DEPS ...): a static library of one component.
function(tarlume_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC tarlume_options ${ARG_DEPS})
  tarlume_unity(${name})
endfunction()

# A batched build parses the shared headers once per batch instead of once per file.
function(tarlume_unity name)
  if(TARLUME_UNITY_BUILD)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  endif()
endfunction()

# tarlume_test(NAME LABEL component SOURCES ... DEPS ... [EXTRA_LABELS ...]):
# a GoogleTest executable whose cases carry the component's CTest label.
function(tarlume_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS;EXTRA_LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tarlume_options ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  # Tests may point the settings elsewhere through the environment.
  set_target_properties(${name} PROPERTIES TARLUME_TEST_HOOKS ON)
  tarlume_unity(${name})
  if(WIN32)
    target_compile_options(${name} PRIVATE -include "${PROJECT_SOURCE_DIR}/src/base/testing/posix_compat_windows.h")
  endif()
  if(ARG_EXTRA_LABELS OR CMAKE_CROSSCOMPILING)
    # Discovered tests take only one label, so an executable with more runs as one test.
    # Under an emulator each test is a costly start of it, so there each executable is one
    # test too (its output names any failing case).
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL};${ARG_EXTRA_LABELS}" TIMEOUT 300)
  else()
    gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# tarlume_benchmark(NAME SOURCES ... DEPS ...): bench-<what>, built with everything else.
function(tarlume_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(TARLUME_BENCHMARKS)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE tarlume_options ${ARG_DEPS})
  endif()
endfunction()
