# Compiles every file of ui/ into the executable (filled in with the page store).
set(PAGE_STORE_SOURCES "")
