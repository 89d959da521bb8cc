cmake_minimum_required(VERSION 3.25)
# Fails unless the executable's PE header names the subsystem wanted: the window subsystem
# (2) for the program, since a console program started from Explorer, or elevated with a
# hidden window as the worker, gets a console window of its own beside the creator; the
# console subsystem (3) for its launcher, which cmd and PowerShell wait for.
# Run with -DOBJDUMP=<mingw objdump> -DEXE=<executable> -DSUBSYSTEM=<2 or 3>.
execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the headers of ${EXE}")
endif()
string(REGEX MATCH "\nSubsystem[ \t]+([0-9a-fA-F]+)[ \t]*([^\n]*)" line "${headers}")
if(NOT line)
  message(FATAL_ERROR "no subsystem in the headers of ${EXE}")
endif()
# 2 is IMAGE_SUBSYSTEM_WINDOWS_GUI, 3 the console.
math(EXPR subsystem "0x${CMAKE_MATCH_1}")
if(NOT subsystem EQUAL SUBSYSTEM)
  message(FATAL_ERROR "${EXE} is built for subsystem ${subsystem} ${CMAKE_MATCH_2}, not subsystem ${SUBSYSTEM}")
endif()
message(STATUS "subsystem: ${CMAKE_MATCH_2}")
