# The bridge script that both AI views receive, compiled in from ui/.
set(AI_SCRIPT_FILES ${CMAKE_SOURCE_DIR}/ui/local-ai-bridge.js)
set(AI_SCRIPT_HEADER ${CMAKE_BINARY_DIR}/generated/ai_script_texts.h)
add_custom_command(
  OUTPUT ${AI_SCRIPT_HEADER}
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${AI_SCRIPT_HEADER} "-DINPUTS=${AI_SCRIPT_FILES}"
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_texts.cmake
  DEPENDS ${AI_SCRIPT_FILES} ${CMAKE_SOURCE_DIR}/cmake/embed_texts.cmake
  VERBATIM)
set(AI_SCRIPT_SOURCES ${AI_SCRIPT_HEADER})
