# The process, TCP probe and window-module loader of each system. Each pair
# implements one header of src/platform (process.h with
# make_process_launcher(), tcp_probe.h with make_tcp_probe(),
# shared_library.h); a build compiles the files of its own system and
# leaves out the other's.
#
# The Windows build also links the Win32 tests of these files and the child
# program they start, which must lie beside the test executable as
# child_program.exe (built with -municode: it has a wmain).

set(PLENOVAR_POSIX_PROCESS_SOURCES
  ${CMAKE_SOURCE_DIR}/src/platform/process_posix.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/tcp_probe_posix.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/shared_library_posix.cpp)
set(PLENOVAR_WIN32_PROCESS_SOURCES
  ${CMAKE_SOURCE_DIR}/src/platform/process_win32.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/tcp_probe_win32.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/shared_library_win32.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/win32_text.cpp)
# Winsock, and CommandLineToArgvW for the tests.
set(PLENOVAR_WIN32_PROCESS_LIBRARIES ws2_32 shell32)
set(PLENOVAR_WIN32_PROCESS_TESTS
  ${CMAKE_SOURCE_DIR}/tests/windows/process_win32_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/windows/tcp_probe_win32_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/windows/shared_library_win32_test.cpp)
set(PLENOVAR_WIN32_CHILD_PROGRAM ${CMAKE_SOURCE_DIR}/tests/windows/child_program.cpp)
