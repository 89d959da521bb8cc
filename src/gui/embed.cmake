# Writes OUTPUT: a C++ file holding the bytes of INPUT as gui::kEmbedded<SYMBOL>.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\nnamespace gui {\nextern const char kEmbedded${SYMBOL}[];\nextern const std::size_t kEmbedded${SYMBOL}Size;\nconst char kEmbedded${SYMBOL}[] = {${bytes}};\nconst std::size_t kEmbedded${SYMBOL}Size = ${size};\n}\n")
