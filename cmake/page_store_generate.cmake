# Writes the page store's data file: the bytes of every ui file, and the
# content-security-policy hash sources of the scripts that the shell injects
# into every page.
#
#   cmake -DUI_FILES=a|b -DSCRIPT_SOURCES=c|d -DOUTPUT=page_store_data.cpp -P page_store_generate.cmake
#   cmake -DSELF_TEST=ON -P page_store_generate.cmake
#
# A script source is a C++ header holding the scripts as R"JS(...)JS" raw
# strings, each one a script, in the order written.
#
# Lists come joined by "|" so that they survive the custom command's line.

cmake_policy(VERSION 3.25)

set(BASE64_ALPHABET "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")

# Standard base64 (with padding) of bytes given as lower-case hex.
function(hex_to_base64 hex out_var)
  string(LENGTH "${hex}" hex_length)
  set(encoded "")
  set(offset 0)
  while(offset LESS hex_length)
    math(EXPR left "${hex_length} - ${offset}")
    if(left GREATER 6)
      set(left 6)
    endif()
    string(SUBSTRING "${hex}" ${offset} ${left} chunk)
    math(EXPR bytes "${left} / 2")
    # Pad the group to three bytes; the padding bytes become "=".
    if(bytes EQUAL 1)
      string(APPEND chunk "0000")
    elseif(bytes EQUAL 2)
      string(APPEND chunk "00")
    endif()
    math(EXPR group "0x${chunk}")
    math(EXPR symbols "${bytes} + 1")
    foreach(shift 18 12 6 0)
      if(symbols GREATER 0)
        math(EXPR index "(${group} >> ${shift}) & 63")
        string(SUBSTRING "${BASE64_ALPHABET}" ${index} 1 symbol)
        string(APPEND encoded "${symbol}")
      else()
        string(APPEND encoded "=")
      endif()
      math(EXPR symbols "${symbols} - 1")
    endforeach()
    math(EXPR offset "${offset} + 6")
  endwhile()
  set(${out_var} "${encoded}" PARENT_SCOPE)
endfunction()

# "'sha256-<base64>'" of a SHA-256 digest in hex.
function(csp_hash_source digest out_var)
  string(TOLOWER "${digest}" digest)
  hex_to_base64("${digest}" encoded)
  set(${out_var} "'sha256-${encoded}'" PARENT_SCOPE)
endfunction()

# The hash sources of the scripts of one source, appended to out_var.
function(append_script_hashes source out_var)
  set(hashes ${${out_var}})
  file(READ "${source}" text)
  # The compiler reads a raw string's line ends as LF whatever the file has.
  string(REPLACE "\r\n" "\n" text "${text}")
  set(open "R\"JS(")
  set(close ")JS\"")
  while(TRUE)
    string(FIND "${text}" "${open}" start)
    if(start EQUAL -1)
      break()
    endif()
    math(EXPR start "${start} + 5")
    string(SUBSTRING "${text}" ${start} -1 text)
    string(FIND "${text}" "${close}" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "page store: unterminated script in ${source}")
    endif()
    string(SUBSTRING "${text}" 0 ${end} script)
    string(SHA256 digest "${script}")
    csp_hash_source("${digest}" hash)
    list(APPEND hashes "${hash}")
    math(EXPR end "${end} + 4")
    string(SUBSTRING "${text}" ${end} -1 text)
  endwhile()
  set(${out_var} ${hashes} PARENT_SCOPE)
endfunction()

# A C++ array initialiser of a file's bytes ("0x3c,0x21,...").
function(byte_initialiser file out_var)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()

function(check_file_name name)
  if(NOT name MATCHES "^[A-Za-z0-9._-]+$")
    message(FATAL_ERROR "page store: unsupported file name `${name}`")
  endif()
endfunction()

if(SELF_TEST)
  # Known answers: RFC 4648 test vectors and the SHA-256 of "abc".
  foreach(pair "666f6f=Zm9v" "666f=Zm8=" "66=Zg==" "666f6f62=Zm9vYg=="
          "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad=ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=")
    string(FIND "${pair}" "=" split)
    string(SUBSTRING "${pair}" 0 ${split} hex)
    math(EXPR split "${split} + 1")
    string(SUBSTRING "${pair}" ${split} -1 expected)
    hex_to_base64("${hex}" actual)
    if(NOT actual STREQUAL expected)
      message(FATAL_ERROR "base64 of ${hex}: ${actual}, expected ${expected}")
    endif()
  endforeach()
  # Scripts from a header's raw strings, CRLF read as LF.
  set(fixture "${CMAKE_CURRENT_BINARY_DIR}/page_store_self_test")
  file(WRITE "${fixture}.h" "const a = R\"JS(a;b)JS\";\r\nconst b = R\"JS(x\r\n\"y\")JS\";\n")
  set(hashes "")
  append_script_hashes("${fixture}.h" hashes)
  file(REMOVE "${fixture}.h")
  set(expected "'sha256-VxmvGII1Z3AfcOnzAvddluV0IVSTKGKGpXsKSVlnIoM='"
    "'sha256-kGFbdbYYHd8YA8aCepEE0u/CRveJPNnDaniU2+5eF0E='")
  if(NOT hashes STREQUAL expected)
    message(FATAL_ERROR "script hashes: ${hashes}, expected ${expected}")
  endif()
  return()
endif()

string(REPLACE "|" ";" UI_FILES "${UI_FILES}")
string(REPLACE "|" ";" SCRIPT_SOURCES "${SCRIPT_SOURCES}")
list(SORT UI_FILES)

set(arrays "")
set(file_entries "")
set(page_entries "")
set(index 0)
foreach(file IN LISTS UI_FILES)
  get_filename_component(name "${file}" NAME)
  check_file_name("${name}")
  byte_initialiser("${file}" bytes)
  file(SIZE "${file}" size)
  string(APPEND arrays "// ${name}\nconst std::uint8_t file_${index}[] = {\n    ${bytes}0};\n\n")
  string(APPEND file_entries "    {\"/${name}\", {file_${index}, ${size}}},\n")
  if(name MATCHES "\\.html$")
    # No page has an inline script of its own, so every page list is empty.
    string(APPEND page_entries "    {\"/${name}\", {}},\n")
  endif()
  math(EXPR index "${index} + 1")
endforeach()

set(hash_sources "")
foreach(source IN LISTS SCRIPT_SOURCES)
  append_script_hashes("${source}" hash_sources)
endforeach()
set(hash_entries "")
foreach(hash IN LISTS hash_sources)
  string(APPEND hash_entries "    \"${hash}\",\n")
endforeach()

set(content "// Generated by cmake/page_store_generate.cmake; do not edit.
#include \"app/page_store_data.h\"

namespace {

${arrays}const plenovar::page_store_data::File files[] = {
${file_entries}    {{}, {}}};

const std::string_view global_hashes[] = {
${hash_entries}    {}};

const plenovar::page_store_data::PageHashes page_hashes[] = {
${page_entries}    {{}, {}}};

// Every table ends with an empty entry so that none is a zero-length array.
template <class T, std::size_t N>
std::span<const T> without_end_mark(const T (&table)[N]) {
  return {table, N - 1};
}

}  // namespace

namespace plenovar::page_store_data {

std::span<const File> files() { return without_end_mark(::files); }
std::span<const std::string_view> global_script_hashes() { return without_end_mark(::global_hashes); }
std::span<const PageHashes> page_script_hashes() { return without_end_mark(::page_hashes); }

}  // namespace plenovar::page_store_data
")

# Leave an unchanged file alone so that nothing recompiles needlessly.
file(WRITE "${OUTPUT}.tmp" "${content}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
