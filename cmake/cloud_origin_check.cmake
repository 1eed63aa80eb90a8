# The ui scripts that guard on the cloud origin carry it written out as a
# literal, and the cloud window's joined script swaps exactly that text for
# the home URL. A cache value that differs from their literal would build a
# program whose scripts never run in the cloud page, so configuring stops.
#
# Included from CMakeLists.txt; also runs on its own (cmake -P) with
# PLENOVAR_CLOUD_ORIGIN and CLOUD_ORIGIN_UI_DIR given, for the tests.
set(CLOUD_ORIGIN_SCRIPTS cloud-desktop.js cloud-ai-bridge.js cloud-inline.js local-ai-bridge.js)
if(NOT DEFINED CLOUD_ORIGIN_UI_DIR)
  set(CLOUD_ORIGIN_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
endif()

set(cloud_origin_missing "")
foreach(script IN LISTS CLOUD_ORIGIN_SCRIPTS)
  set(script_path ${CLOUD_ORIGIN_UI_DIR}/${script})
  # A script that is not in the tree yet is checked once it is.
  if(NOT EXISTS ${script_path})
    continue()
  endif()
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    # Editing the literal re-runs this check.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script_path})
  endif()
  file(READ ${script_path} script_text)
  string(FIND "${script_text}" "'${PLENOVAR_CLOUD_ORIGIN}'" single_quoted)
  string(FIND "${script_text}" "\"${PLENOVAR_CLOUD_ORIGIN}\"" double_quoted)
  if(single_quoted EQUAL -1 AND double_quoted EQUAL -1)
    list(APPEND cloud_origin_missing "ui/${script}")
  endif()
endforeach()

if(cloud_origin_missing)
  list(JOIN cloud_origin_missing ", " cloud_origin_missing_text)
  message(FATAL_ERROR
    "PLENOVAR_CLOUD_ORIGIN is \"${PLENOVAR_CLOUD_ORIGIN}\", but this origin is not written "
    "as a quoted literal in: ${cloud_origin_missing_text}. These scripts compare "
    "location.origin with their literal, and the cloud window replaces exactly the cache "
    "value in them; change the literal in the scripts together with the cache value.")
endif()
