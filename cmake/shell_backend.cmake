# The window backend this build ships, named here and nowhere else: the
# module file the program loads (shell/backend.h), and the sources of the
# scripts the backend injects into every page, whose content-security-policy
# hash sources ('sha256-…' of each R"JS(...)JS" raw string) the page store
# carries. A backend whose scripts need no hash names no source.
#
# Linux: GTK 3 + WebKitGTK, with its bridge and invoke-entry scripts.
set(PLENOVAR_WINDOW_MODULE_FILE "plenovar-cloud-gtk${CMAKE_SHARED_MODULE_SUFFIX}")
set(PLENOVAR_BACKEND_SCRIPT_SOURCES ${CMAKE_SOURCE_DIR}/src/shell/gtk/bridge_scripts.h)
