# The install folder's product files, by their names there: what an update
# package carries and what an update replaces, all of them or none. Every
# other name in the install folder (runtime/, runtime-prepare.log, the
# download and swap files) belongs to the machine and no update touches it.
#
# This list is the one place that says it. A product file the build makes is
# also installed (install(TARGETS ... DESTINATION .)), so that
# `cmake --install` stages it; "kit" (launcher.py, runtime.lock.json) comes
# from the launcher kit's release. scripts/make-update-package.sh packs
# exactly these names and refuses a stage that differs.
set(PLENOVAR_PRODUCT_FILES plenovar-cloud plenovar-cloud-gtk.so kit)

# For the program (build_settings.h) and for the release script (release.json).
list(TRANSFORM PLENOVAR_PRODUCT_FILES PREPEND "\"" OUTPUT_VARIABLE _quoted)
list(TRANSFORM _quoted APPEND "\"")
list(JOIN _quoted ", " PLENOVAR_PRODUCT_FILES_CXX)
string(TOLOWER "${CMAKE_SYSTEM_NAME}" PLENOVAR_RELEASE_TARGET)
set(PLENOVAR_RELEASE_ARCH "${CMAKE_SYSTEM_PROCESSOR}")
list(JOIN _quoted ", " _json_names)
file(WRITE ${CMAKE_BINARY_DIR}/release.json
  "{\"version\": \"${PROJECT_VERSION}\", \"target\": \"${PLENOVAR_RELEASE_TARGET}\", "
  "\"arch\": \"${PLENOVAR_RELEASE_ARCH}\", \"product_files\": [${_json_names}]}\n")
