# FindLibbacktrace
# ----------------
#
# Finds libbacktrace, the stack-trace library that gcc ships in its own folders (Debian:
# libgcc-12-dev), or one installed on the usual search paths.
#
# Imported target:
#   Libbacktrace::Libbacktrace  the library, with a folder that holds its two headers
#
# Result variables: Libbacktrace_FOUND, Libbacktrace_INCLUDE_DIR, Libbacktrace_LIBRARY (cached;
# set them to use another copy).
#
# gcc keeps the archive and its headers beside its own compiler headers, which clang does not
# search (and which a C++ compiler other than gcc must not see as a whole), so the compiler in use
# is asked where the archive is -- clang answers from the gcc installation it takes libstdc++ from
# -- and the headers are offered through a folder of links to just these two files.

set(_libbacktrace_hint "")
if(CMAKE_CXX_COMPILER)
  set(_libbacktrace_compiler "${CMAKE_CXX_COMPILER}")
elseif(CMAKE_C_COMPILER)
  set(_libbacktrace_compiler "${CMAKE_C_COMPILER}")
else()
  set(_libbacktrace_compiler "")
endif()
if(_libbacktrace_compiler AND NOT Libbacktrace_LIBRARY)
  execute_process(COMMAND "${_libbacktrace_compiler}" -print-file-name=libbacktrace.a
                  OUTPUT_VARIABLE _libbacktrace_archive OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET RESULT_VARIABLE _libbacktrace_status)
  # A compiler that does not know the file prints its bare name back.
  if(_libbacktrace_status EQUAL 0 AND IS_ABSOLUTE "${_libbacktrace_archive}"
     AND EXISTS "${_libbacktrace_archive}")
    get_filename_component(_libbacktrace_hint "${_libbacktrace_archive}" DIRECTORY)
    get_filename_component(_libbacktrace_hint "${_libbacktrace_hint}" REALPATH)
  endif()
endif()

find_library(Libbacktrace_LIBRARY NAMES libbacktrace.a backtrace HINTS ${_libbacktrace_hint}
             DOC "libbacktrace archive or library")
set(_libbacktrace_header_hints "")
if(_libbacktrace_hint)
  list(APPEND _libbacktrace_header_hints "${_libbacktrace_hint}/include")
endif()
if(Libbacktrace_LIBRARY)
  get_filename_component(_libbacktrace_dir "${Libbacktrace_LIBRARY}" DIRECTORY)
  list(APPEND _libbacktrace_header_hints "${_libbacktrace_dir}/include")
endif()
find_path(Libbacktrace_INCLUDE_DIR NAMES backtrace.h backtrace-supported.h
          HINTS ${_libbacktrace_header_hints} DOC "folder of backtrace.h")

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Libbacktrace
  REQUIRED_VARS Libbacktrace_LIBRARY Libbacktrace_INCLUDE_DIR)
mark_as_advanced(Libbacktrace_LIBRARY Libbacktrace_INCLUDE_DIR)

if(Libbacktrace_FOUND AND NOT TARGET Libbacktrace::Libbacktrace)
  set(_libbacktrace_links "${CMAKE_BINARY_DIR}/libbacktrace-include")
  file(MAKE_DIRECTORY "${_libbacktrace_links}")
  foreach(_libbacktrace_header backtrace.h backtrace-supported.h)
    if(EXISTS "${Libbacktrace_INCLUDE_DIR}/${_libbacktrace_header}")
      file(CREATE_LINK "${Libbacktrace_INCLUDE_DIR}/${_libbacktrace_header}"
           "${_libbacktrace_links}/${_libbacktrace_header}" SYMBOLIC)
    endif()
  endforeach()
  add_library(Libbacktrace::Libbacktrace UNKNOWN IMPORTED)
  set_target_properties(Libbacktrace::Libbacktrace PROPERTIES
    IMPORTED_LOCATION "${Libbacktrace_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${_libbacktrace_links}")
endif()
unset(_libbacktrace_archive)
unset(_libbacktrace_compiler)
unset(_libbacktrace_dir)
unset(_libbacktrace_header)
unset(_libbacktrace_header_hints)
unset(_libbacktrace_hint)
unset(_libbacktrace_links)
unset(_libbacktrace_status)
