# The scripts injected into the cloud window, compiled in from ui/.
set(CLOUD_SCRIPT_FILES
  ${CMAKE_SOURCE_DIR}/ui/cloud-auth.js
  ${CMAKE_SOURCE_DIR}/ui/cloud-desktop.js
  ${CMAKE_SOURCE_DIR}/ui/cloud-ai-bridge.js
  ${CMAKE_SOURCE_DIR}/ui/cloud-inline.js)
set(CLOUD_SCRIPT_HEADER ${CMAKE_BINARY_DIR}/generated/cloud_script_texts.h)
add_custom_command(
  OUTPUT ${CLOUD_SCRIPT_HEADER}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${CLOUD_SCRIPT_HEADER} "-DINPUTS=${CLOUD_SCRIPT_FILES}"
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_texts.cmake
  DEPENDS ${CLOUD_SCRIPT_FILES} ${CMAKE_SOURCE_DIR}/cmake/embed_texts.cmake
  VERBATIM)
set(CLOUD_SCRIPT_SOURCES ${CLOUD_SCRIPT_HEADER})
