# Delay-import libraries for the Windows build. The executable also runs elevated as the
# worker, so its load-time imports may name only DLLs Windows always takes from the
# system folder; the others are loaded on first use, after main has limited the search
# path to the system folder. Linking these libraries in place of mingw-w64's own import
# libraries (their folder comes first on the link line) makes every -l<name> delay-loaded.

set(TARLUME_DELAYLOAD_DLLS bcrypt crypt32 opengl32)
set(TARLUME_DELAYLOAD_DIR "${CMAKE_BINARY_DIR}/delayload")

function(tarlume_make_delay_libs)
  find_program(TARLUME_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
  find_program(TARLUME_NM x86_64-w64-mingw32-nm REQUIRED)
  file(MAKE_DIRECTORY "${TARLUME_DELAYLOAD_DIR}")
  foreach(dll IN LISTS TARLUME_DELAYLOAD_DLLS)
    execute_process(COMMAND "${CMAKE_C_COMPILER}" -print-file-name=lib${dll}.a
                    OUTPUT_VARIABLE implib OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    # The export list is the import library's own.
    execute_process(COMMAND "${TARLUME_NM}" "${implib}" OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL " I __imp_[A-Za-z0-9_@]+" imports "${symbols}")
    list(TRANSFORM imports REPLACE " I __imp_" "")
    list(REMOVE_DUPLICATES imports)
    list(JOIN imports "\n" exports)
    file(WRITE "${TARLUME_DELAYLOAD_DIR}/${dll}.def" "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
    # Run in the folder: dlltool names the library's symbols after the output path, and the
    # Windows GL loader refers to __DELAY_IMPORT_DESCRIPTOR_libopengl32_a.
    execute_process(COMMAND "${TARLUME_DLLTOOL}" --input-def ${dll}.def --output-delaylib lib${dll}.a
                            --dllname ${dll}.dll
                    WORKING_DIRECTORY "${TARLUME_DELAYLOAD_DIR}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endfunction()

tarlume_make_delay_libs()
target_link_directories(tarlume_options INTERFACE "${TARLUME_DELAYLOAD_DIR}")
