# cmake -DINPUT=FILE -DOUTPUT=HEADER -DNAME=ARRAY -P embed_words.cmake: writes the raw image
# FILE as a C++ array of its big-endian 16-bit words.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR remainder "${digits} % 4")
if(digits EQUAL 0 OR NOT remainder EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty or not whole 16-bit words")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "0x\\1," words "${hex}")
file(WRITE ${OUTPUT} "#pragma once\n// Made at build time from ${INPUT}.\n#include <cstdint>\n"
     "inline constexpr uint16_t ${NAME}[] = {${words}};\n")
