cmake_minimum_required(VERSION 3.25)
# Fails when the executable imports, at load time, a DLL that Windows does not always
# take from its system folder (its KnownDLLs). The executable also runs elevated as the
# worker: any other DLL would be searched for beside it, where anyone may have put one.
# Run with -DOBJDUMP=<mingw objdump> -DEXE=<executable>.
set(known_dlls
  advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32
  msctf msvcrt normaliz nsi ntdll ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore shell32
  shlwapi user32 wldap32 ws2_32)

execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the headers of ${EXE}")
endif()
# Only the load-time import table counts; delay-loaded DLLs come after the search path
# is restricted.
string(FIND "${headers}" "The Import Tables" start)
if(start EQUAL -1)
  message(FATAL_ERROR "no import table found in ${EXE}")
endif()
string(SUBSTRING "${headers}" ${start} -1 imports)
string(REGEX REPLACE "\n(The|There) .*" "" imports "${imports}")
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${imports}")
if(NOT lines)
  message(FATAL_ERROR "no import table found in ${EXE}")
endif()
set(refused)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" name)
  string(REGEX REPLACE "\\.dll$" "" name "${name}")
  if(NOT name IN_LIST known_dlls)
    list(APPEND refused "${dll}")
  endif()
endforeach()
if(refused)
  message(FATAL_ERROR "${EXE} imports DLLs that Windows may load from beside it: ${refused}")
endif()
message(STATUS "load-time imports: ${lines}")
