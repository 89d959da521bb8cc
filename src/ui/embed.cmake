# Writes OUTPUT, a C++ file whose function ui::embedded::<SYMBOL>() returns the bytes of
# INPUT. Run as: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P embed.cmake
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "embed: ${INPUT} is missing (run scripts/setup.sh)")
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "embed: ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the array into lines so the generated file stays readable by tools.
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 row)
string(REGEX REPLACE "(${row})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <span>\n\n"
  "namespace ui::embedded {\nnamespace {\nconst unsigned char k${SYMBOL}[] = {\n${bytes}};\n}  // namespace\n\n"
  "std::span<const unsigned char> ${SYMBOL}() { return k${SYMBOL}; }\n\n"
  "}  // namespace ui::embedded\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
