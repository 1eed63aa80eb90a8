# Which files of src/ each platform builds. Every other file of src/ (the
# GTK backend in src/shell/gtk aside) is portable: the Linux build and the
# mingw-w64 Windows tier compile the same text.
#
# A platform's implementation of an interface of src/platform is named
# <interface>_posix.cpp or <interface>_win32.cpp; each build leaves out the
# other platform's files by that name.
set(PLENOVAR_POSIX_ONLY_REGEX "_posix\\.cpp$")
set(PLENOVAR_WIN32_ONLY_REGEX "_win32\\.cpp$")
# The process, TCP probe and library loader files, and the Win32 text
# helpers they share with the files and system paths of Windows.
include(${CMAKE_CURRENT_LIST_DIR}/windows_process_files.cmake)

# Files the Windows build leaves out because Debian has no mingw-w64 build of
# the library they wrap (their interfaces stay: HTTP, signatures, digests),
# or because they are still POSIX-only with no Win32 implementation beside
# them yet.
set(PLENOVAR_LINUX_ONLY_SOURCES
  # libcurl
  src/platform/net/curl_http_client.cpp
  src/platform/updater/updater.cpp
  # libsodium
  src/platform/crypto/minisign.cpp
  # OpenSSL
  src/platform/crypto/sha256.cpp
  # libdeflate (whole_inflate_win32.cpp stands in for it)
  src/platform/archive/whole_inflate_libdeflate.cpp
)

# The portable and platform files of `dir` (a path relative to the source
# tree, searched recursively) for the platform being built, into `out`.
function(plenovar_sources_for_platform out)
  set(found "")
  foreach(dir ${ARGN})
    file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND found ${dir_sources})
  endforeach()
  if(WIN32)
    list(FILTER found EXCLUDE REGEX "${PLENOVAR_POSIX_ONLY_REGEX}")
    list(REMOVE_ITEM found ${PLENOVAR_POSIX_PROCESS_SOURCES})
    foreach(file ${PLENOVAR_LINUX_ONLY_SOURCES})
      list(REMOVE_ITEM found ${CMAKE_SOURCE_DIR}/${file})
    endforeach()
  else()
    list(FILTER found EXCLUDE REGEX "${PLENOVAR_WIN32_ONLY_REGEX}")
    list(REMOVE_ITEM found ${PLENOVAR_WIN32_PROCESS_SOURCES})
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
