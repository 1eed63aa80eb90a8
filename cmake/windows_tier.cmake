# The Windows build (cmake/mingw-w64.cmake): a compile check of every
# portable file of src/ and the test program `windows_tests`, which scripts/
# windows-tests.sh runs under Wine. Included from the top CMakeLists.txt.

# nlohmann/json is header-only: the host's copy serves, alone on the path
# (the host's other headers must not shadow mingw-w64's).
find_path(PLENOVAR_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(PLENOVAR_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${PLENOVAR_HOST_HEADERS})
file(CREATE_LINK ${PLENOVAR_JSON_INCLUDE}/nlohmann ${PLENOVAR_HOST_HEADERS}/nlohmann SYMBOLIC)
find_package(ZLIB REQUIRED)  # Debian's libz-mingw-w64-dev

include(cmake/product_files.cmake)
configure_file(cmake/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
# The texts and tables the core compiles in, made as on Linux.
include(cmake/page_store.cmake)
include(cmake/cloud_scripts.cmake)
include(cmake/ai_scripts.cmake)
include(cmake/window_icon.cmake)

# Unicode Win32 calls only (CreateFileW, not CreateFileA), Windows 10 on.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
include_directories(${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
include_directories(SYSTEM ${PLENOVAR_HOST_HEADERS})

# What the test program links: the platform layer with its Win32
# implementations, and the core code that reads the install and data
# folders.
# The update swap and the runtime's unpack and swap run on Windows too.
set(PLENOVAR_WINDOWS_CORE_SOURCES src/app/folders.cpp src/app/office_local_settings.cpp
  src/updates/product_swap.cpp src/runtime/unpack.cpp src/runtime/rename_with_retry.cpp)
plenovar_sources_for_platform(PLENOVAR_WINDOWS_PLATFORM_SOURCES src/platform)
add_library(plenovar_windows_core STATIC ${PLENOVAR_WINDOWS_PLATFORM_SOURCES} ${PLENOVAR_WINDOWS_CORE_SOURCES})
target_link_libraries(plenovar_windows_core PUBLIC ZLIB::ZLIB ${PLENOVAR_WIN32_PROCESS_LIBRARIES})

# Every other portable file: compiled, not linked, so that a POSIX call or
# a Linux-only header in the core fails this tier.
plenovar_sources_for_platform(PLENOVAR_WINDOWS_SOURCES
  src/platform src/shell src/app src/actions src/cloud src/ai src/approvals src/runtime src/updates src/main)
list(FILTER PLENOVAR_WINDOWS_SOURCES EXCLUDE REGEX "/src/shell/gtk/")
list(TRANSFORM PLENOVAR_WINDOWS_CORE_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE _core_paths)
list(REMOVE_ITEM PLENOVAR_WINDOWS_SOURCES ${PLENOVAR_WINDOWS_PLATFORM_SOURCES} ${_core_paths})
add_library(plenovar_windows_compile_check OBJECT ${PLENOVAR_WINDOWS_SOURCES} ${PAGE_STORE_SOURCES}
  ${CLOUD_SCRIPT_SOURCES} ${AI_SCRIPT_SOURCES} ${WINDOW_ICON_SOURCES})
target_link_libraries(plenovar_windows_compile_check PRIVATE ZLIB::ZLIB)

# GoogleTest from Debian's sources (package googletest), built for mingw-w64.
set(PLENOVAR_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest's source folder")
add_library(plenovar_gtest STATIC ${PLENOVAR_GTEST_SOURCE}/src/gtest-all.cc ${PLENOVAR_GTEST_SOURCE}/src/gtest_main.cc)
target_include_directories(plenovar_gtest SYSTEM PUBLIC ${PLENOVAR_GTEST_SOURCE}/include
  PRIVATE ${PLENOVAR_GTEST_SOURCE})

if(PLENOVAR_BUILD_TESTS)
  add_executable(windows_tests tests/windows/system_paths_test.cpp tests/windows/temp_dir_win32.cpp
    tests/windows/stored_zip.cpp tests/windows/install_folder_win32.cpp
    tests/windows/product_swap_win32_test.cpp tests/windows/runtime_install_win32_test.cpp
    # Portable unit tests of the seams, run against the Win32 side too.
    tests/unit/platform/fs/files_test.cpp
    tests/unit/platform/fs/outside_files_test.cpp
    tests/unit/platform/fs/file_lock_test.cpp
    tests/unit/platform/archive/safe_entry_path_test.cpp
    tests/unit/platform/process/executable_check_test.cpp)
  target_include_directories(windows_tests PRIVATE tests/support tests/windows)
  target_link_libraries(windows_tests PRIVATE plenovar_windows_core plenovar_gtest)
  # mingw-w64's GCC 12 in C++23 emits std::type_info::operator== inline in
  # every unoptimised file that uses it (std::make_shared does), while its
  # static libstdc++ defines it too (GCC bug 110572): the same function twice.
  target_link_options(windows_tests PRIVATE -Wl,--allow-multiple-definition)
  plenovar_add_win32_process_tests(windows_tests)

  # Two libraries, one needing the other, for the library loader's search
  # (tests/windows/shared_library_win32_test.cpp), in a folder of their own.
  add_library(search_probe_dep SHARED tests/windows/search_probe_dep.cpp)
  add_library(search_probe SHARED tests/windows/search_probe.cpp)
  target_link_libraries(search_probe PRIVATE search_probe_dep)
  foreach(probe search_probe search_probe_dep)
    target_link_options(${probe} PRIVATE -static)
    set_target_properties(${probe} PROPERTIES PREFIX ""
      RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:windows_tests>/search_probe)
    add_dependencies(windows_tests ${probe})
  endforeach()
endif()
