# Compiles every file of ui/ into the executable, with the content-security-
# policy hash sources of the scripts that the shell injects into every page.
#
# The build's backend names where those scripts live
# (PLENOVAR_BACKEND_SCRIPT_SOURCES, cmake/shell_backend.cmake): it keeps them
# as R"JS(...)JS" raw strings, so the hashes follow from the very texts the
# shell injects.

file(GLOB PAGE_STORE_UI_FILES LIST_DIRECTORIES false CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/*)
set(PAGE_STORE_SCRIPT_SOURCES ${PLENOVAR_BACKEND_SCRIPT_SOURCES})
list(SORT PAGE_STORE_UI_FILES)

# The file lists are part of the command line, so adding or removing a file
# (which re-runs the configure step through the globs) regenerates the data.
string(REPLACE ";" "|" page_store_ui_arg "${PAGE_STORE_UI_FILES}")
string(REPLACE ";" "|" page_store_scripts_arg "${PAGE_STORE_SCRIPT_SOURCES}")
set(page_store_generator ${CMAKE_SOURCE_DIR}/cmake/page_store_generate.cmake)
set(page_store_data ${CMAKE_BINARY_DIR}/generated/page_store_data.cpp)

add_custom_command(OUTPUT ${page_store_data}
  COMMAND ${CMAKE_COMMAND} "-DUI_FILES=${page_store_ui_arg}"
    "-DSCRIPT_SOURCES=${page_store_scripts_arg}" "-DOUTPUT=${page_store_data}"
    -P ${page_store_generator}
  DEPENDS ${PAGE_STORE_UI_FILES} ${PAGE_STORE_SCRIPT_SOURCES} ${page_store_generator}
  COMMENT "Generating the page store"
  VERBATIM)

set(PAGE_STORE_SOURCES ${page_store_data})
