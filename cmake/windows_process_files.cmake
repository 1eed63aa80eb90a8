# The process, TCP probe and window-module loader of each system. Each pair
# implements one header of src/platform (process.h with
# make_process_launcher(), tcp_probe.h with make_tcp_probe(),
# shared_library.h); a build compiles the files of its own system and
# leaves out the other's.

get_filename_component(plenovar_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(PLENOVAR_POSIX_PROCESS_SOURCES
  ${plenovar_root}/src/platform/process/process_posix.cpp
  ${plenovar_root}/src/platform/net/tcp_probe_posix.cpp
  ${plenovar_root}/src/platform/process/shared_library_posix.cpp)
set(PLENOVAR_WIN32_PROCESS_SOURCES
  ${plenovar_root}/src/platform/process/process_win32.cpp
  ${plenovar_root}/src/platform/net/tcp_probe_win32.cpp
  ${plenovar_root}/src/platform/process/shared_library_win32.cpp
  ${plenovar_root}/src/platform/text/win32_text.cpp)
# Winsock, and CommandLineToArgvW for the tests.
set(PLENOVAR_WIN32_PROCESS_LIBRARIES ws2_32 shell32)
set(PLENOVAR_WIN32_PROCESS_TESTS
  ${plenovar_root}/tests/windows/process_win32_test.cpp
  ${plenovar_root}/tests/windows/tcp_probe_win32_test.cpp
  ${plenovar_root}/tests/windows/shared_library_win32_test.cpp)

# Adds the Win32 tests of these files to a test executable that already
# links the platform layer and GoogleTest, and builds the child program the
# process tests start beside it (they look for child_program.exe in their
# own folder).
function(plenovar_add_win32_process_tests target)
  target_sources(${target} PRIVATE ${PLENOVAR_WIN32_PROCESS_TESTS})
  target_link_libraries(${target} PRIVATE ${PLENOVAR_WIN32_PROCESS_LIBRARIES})
  add_executable(child_program ${plenovar_root}/tests/windows/child_program.cpp)
  # It has a wmain, and must run under Wine with no runtime DLL beside it.
  target_link_options(child_program PRIVATE -municode -static)
  set_target_properties(child_program PROPERTIES RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:${target}>)
  add_dependencies(${target} child_program)
endfunction()
