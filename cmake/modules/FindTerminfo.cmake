# FindTerminfo
# ------------
#
# Finds ncurses' terminfo library (libtinfo; Debian: libncurses-dev) and term.h.
#
# Imported target:
#   Terminfo::Terminfo  the library and its include folder
#
# Result variables: Terminfo_FOUND, QUARROW_TERMINFO_LIBRARY and QUARROW_TERMINFO_INCLUDE_DIR
# (cached; set them to use another copy, e.g. the shared library).
#
# The static archive is preferred: every test executable starts once per run (and once per test
# under CTest discovery), and loading the shared library costs more at start-up than the lookup
# itself.

find_library(QUARROW_TERMINFO_LIBRARY NAMES libtinfo.a tinfo DOC "terminfo library (libtinfo)")
find_path(QUARROW_TERMINFO_INCLUDE_DIR NAMES term.h DOC "folder of term.h")

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Terminfo
  REQUIRED_VARS QUARROW_TERMINFO_LIBRARY QUARROW_TERMINFO_INCLUDE_DIR)
mark_as_advanced(QUARROW_TERMINFO_LIBRARY QUARROW_TERMINFO_INCLUDE_DIR)

if(Terminfo_FOUND AND NOT TARGET Terminfo::Terminfo)
  add_library(Terminfo::Terminfo UNKNOWN IMPORTED)
  set_target_properties(Terminfo::Terminfo PROPERTIES
    IMPORTED_LOCATION "${QUARROW_TERMINFO_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${QUARROW_TERMINFO_INCLUDE_DIR}")
endif()
