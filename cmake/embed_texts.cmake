# Writes a header that holds files as std::string_view constants, byte for
# byte. Run as a script:
#   cmake -DOUTPUT=<header> -DINPUTS=<file;file;...> -P embed_texts.cmake
# Each file becomes plenovar::embedded::<name>, its file name with every
# character outside [A-Za-z0-9] turned into "_".
set(content "// Generated from the ui folder; do not edit.\n#pragma once\n#include <string_view>\nnamespace plenovar::embedded {\n")
foreach(input ${INPUTS})
  get_filename_component(name ${input} NAME)
  string(MAKE_C_IDENTIFIER ${name} identifier)
  file(READ ${input} hex HEX)
  file(SIZE ${input} size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND content "inline constexpr char ${identifier}_bytes[] = {${bytes} 0};\n")
  string(APPEND content "inline constexpr std::string_view ${identifier}{${identifier}_bytes, ${size}};\n")
endforeach()
string(APPEND content "}  // namespace plenovar::embedded\n")
file(WRITE ${OUTPUT}.tmp "${content}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
