# Compiles every file of ui/ into the executable, with the content-security-
# policy hash sources of the scripts that the shell injects into every page.
#
# The injected scripts are the files src/shell/injected/*.js, in name order:
# the shell gets their texts from shell::injected_page_scripts() (generated
# into plenovar_shell) and must inject exactly those, so that the hashes the
# store hands out always match what runs.

file(GLOB PAGE_STORE_UI_FILES LIST_DIRECTORIES false CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/*)
file(GLOB PAGE_STORE_INJECTED_SCRIPTS LIST_DIRECTORIES false CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/shell/injected/*.js)
list(SORT PAGE_STORE_UI_FILES)
list(SORT PAGE_STORE_INJECTED_SCRIPTS)

# The file lists are part of the command line, so adding or removing a file
# (which re-runs the configure step through the globs) regenerates the data.
string(REPLACE ";" "|" page_store_ui_arg "${PAGE_STORE_UI_FILES}")
string(REPLACE ";" "|" page_store_scripts_arg "${PAGE_STORE_INJECTED_SCRIPTS}")
set(page_store_generator ${CMAKE_SOURCE_DIR}/cmake/page_store_generate.cmake)
set(page_store_data ${CMAKE_BINARY_DIR}/generated/page_store_data.cpp)
set(injected_scripts_data ${CMAKE_BINARY_DIR}/generated/injected_page_scripts.cpp)

add_custom_command(OUTPUT ${page_store_data}
  COMMAND ${CMAKE_COMMAND} "-DUI_FILES=${page_store_ui_arg}"
    "-DINJECTED_SCRIPTS=${page_store_scripts_arg}" "-DOUTPUT=${page_store_data}"
    -P ${page_store_generator}
  DEPENDS ${PAGE_STORE_UI_FILES} ${PAGE_STORE_INJECTED_SCRIPTS} ${page_store_generator}
  COMMENT "Generating the page store"
  VERBATIM)

add_custom_command(OUTPUT ${injected_scripts_data}
  COMMAND ${CMAKE_COMMAND} "-DINJECTED_SCRIPTS=${page_store_scripts_arg}" -DSCRIPTS_ONLY=ON
    "-DOUTPUT=${injected_scripts_data}" -P ${page_store_generator}
  DEPENDS ${PAGE_STORE_INJECTED_SCRIPTS} ${page_store_generator}
  COMMENT "Generating the injected page scripts"
  VERBATIM)
target_sources(plenovar_shell PRIVATE ${injected_scripts_data})

set(PAGE_STORE_SOURCES ${page_store_data})
