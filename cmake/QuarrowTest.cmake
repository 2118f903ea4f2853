# quarrow_discover_tests(<target>
#                        [EXTRA_ARGS arg...]
#                        [TEST_PREFIX prefix]
#                        [LABELS label...]
#                        [PROPERTIES name value...]
#                        [DISCOVERY_TIMEOUT seconds]
#                        [DISCOVERY_MODE POST_BUILD|PRE_TEST])
#
# Lists the tests of <target> (the JSON listing, so names are exact) and adds one CTest test per
# registered test, running `<target> --exact <name>` with EXTRA_ARGS. Tests marked ignored are
# added disabled. CTest's parallelism, timeouts, labels and JUnit output then work per test.
#
# DISCOVERY_MODE says when the listing runs, as in CMake's gtest_discover_tests: POST_BUILD (the
# default, or the variable CMAKE_QUARROW_DISCOVER_TESTS_DISCOVERY_MODE) right after <target> is
# built; PRE_TEST when CTest starts, again whenever the executable is newer than the last listing
# (for executables that cannot run on the build machine's build step, e.g. cross-compiled ones run
# through an emulator at test time, or to keep the build step short).
#
# A CTest TIMEOUT given in PROPERTIES also sets QUARROW_TEST_TIMEOUT, the runner's own limit per
# test, a little below it (by a tenth, at least one second; never below one second), so that the
# runner reports a hung test with its output before CTest ends the process.
function(quarrow_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;DISCOVERY_TIMEOUT;DISCOVERY_MODE"
                        "EXTRA_ARGS;LABELS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quarrow_discover_tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()
  if(NOT arg_DISCOVERY_MODE)
    if(CMAKE_QUARROW_DISCOVER_TESTS_DISCOVERY_MODE)
      set(arg_DISCOVERY_MODE "${CMAKE_QUARROW_DISCOVER_TESTS_DISCOVERY_MODE}")
    else()
      set(arg_DISCOVERY_MODE POST_BUILD)
    endif()
  endif()
  if(NOT arg_DISCOVERY_MODE MATCHES "^(POST_BUILD|PRE_TEST)$")
    message(FATAL_ERROR "quarrow_discover_tests: DISCOVERY_MODE must be POST_BUILD or PRE_TEST "
                        "(was ${arg_DISCOVERY_MODE})")
  endif()

  # The runner's limit, from a CTest TIMEOUT among the properties (whole seconds below it).
  set(runner_timeout "")
  set(has_environment OFF)
  list(LENGTH arg_PROPERTIES property_count)
  set(i 0)
  while(i LESS property_count)
    list(GET arg_PROPERTIES ${i} property_name)
    math(EXPR i "${i} + 1")
    if(property_name STREQUAL "ENVIRONMENT")
      set(has_environment ON)
    elseif(property_name STREQUAL "TIMEOUT" AND i LESS property_count)
      list(GET arg_PROPERTIES ${i} timeout)
      if(NOT timeout MATCHES "^([0-9]+)(\\.[0-9]*)?$")
        message(FATAL_ERROR "quarrow_discover_tests: TIMEOUT must be a number of seconds "
                            "(was ${timeout})")
      endif()
      set(seconds "${CMAKE_MATCH_1}")
      if(seconds GREATER 0)
        math(EXPR margin "${seconds} / 10")
        if(margin LESS 1)
          set(margin 1)
        endif()
        math(EXPR runner_timeout "${seconds} - ${margin}")
        if(runner_timeout LESS 1)
          set(runner_timeout 1)
        endif()
      endif()
    endif()
  endwhile()
  if(arg_PROPERTIES MATCHES "(^|;)QUARROW_TEST_TIMEOUT=")
    set(runner_timeout "")  # set by the caller
  endif()

  set(ctest_file_base "${CMAKE_CURRENT_BINARY_DIR}/${target}_quarrow_tests")
  set(discover_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/QuarrowDiscoverTests.cmake")
  # Lists travel as one argument each: their separators are written as $<SEMICOLON>.
  foreach(list_arg EXTRA_ARGS LABELS PROPERTIES)
    string(REPLACE ";" "$<SEMICOLON>" arg_${list_arg} "${arg_${list_arg}}")
  endforeach()
  set(discover_args
      -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "TEST_PREFIX=${arg_TEST_PREFIX}"
      -D "TEST_EXTRA_ARGS=${arg_EXTRA_ARGS}"
      -D "TEST_LABELS=${arg_LABELS}"
      -D "TEST_PROPERTIES=${arg_PROPERTIES}"
      -D "TEST_RUNNER_TIMEOUT=${runner_timeout}"
      -D "TEST_HAS_ENVIRONMENT=${has_environment}"
      -D "TEST_WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
      -D "DISCOVERY_TIMEOUT=${arg_DISCOVERY_TIMEOUT}")

  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    if(multi_config)
      set(ctest_file "${ctest_file_base}-$<CONFIG>.cmake")
    else()
      set(ctest_file "${ctest_file_base}.cmake")
    endif()
    add_custom_command(
      TARGET ${target} POST_BUILD
      BYPRODUCTS "${ctest_file}"
      COMMAND "${CMAKE_COMMAND}" ${discover_args} -D "CTEST_FILE=${ctest_file}"
              -P "${discover_script}"
      VERBATIM)
    set(include_file "${ctest_file_base}_include.cmake")
    if(multi_config)
      set(listed "${ctest_file_base}-\${CTEST_CONFIGURATION_TYPE}.cmake")
    else()
      set(listed "${ctest_file}")
    endif()
    file(WRITE "${include_file}"
"if(EXISTS \"${listed}\")
  include(\"${listed}\")
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  else()
    # At test time, in CTest: list again when the executable is newer than the last listing.
    # The arguments are the same as for the build step, written out as CMake variables.
    set(setters "")
    foreach(item IN LISTS discover_args)
      if(item STREQUAL "-D")
        continue()
      endif()
      string(FIND "${item}" "=" eq)
      string(SUBSTRING "${item}" 0 ${eq} name)
      math(EXPR value_start "${eq} + 1")
      string(SUBSTRING "${item}" ${value_start} -1 value)
      string(REPLACE "]==]" "]==]]==][==[" value "${value}")
      string(APPEND setters "  set(${name} [==[${value}]==])\n")
    endforeach()
    if(multi_config)
      set(ctest_file "${ctest_file_base}-$<CONFIG>.cmake")
      set(generated "${ctest_file_base}_include-$<CONFIG>.cmake")
    else()
      set(ctest_file "${ctest_file_base}.cmake")
      set(generated "${ctest_file_base}_include-generated.cmake")
    endif()
    file(GENERATE OUTPUT "${generated}" CONTENT
"if(EXISTS [==[$<TARGET_FILE:${target}>]==])
  if(NOT EXISTS [==[${ctest_file}]==] OR
     [==[$<TARGET_FILE:${target}>]==] IS_NEWER_THAN [==[${ctest_file}]==] OR
     [==[${discover_script}]==] IS_NEWER_THAN [==[${ctest_file}]==])
${setters}  set(CTEST_FILE [==[${ctest_file}]==])
  include([==[${discover_script}]==])
  endif()
  include([==[${ctest_file}]==])
else()
  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])
endif()
")
    set(include_file "${ctest_file_base}_include.cmake")
    if(multi_config)
      file(WRITE "${include_file}"
           "include(\"${ctest_file_base}_include-\${CTEST_CONFIGURATION_TYPE}.cmake\")\n")
    else()
      file(WRITE "${include_file}" "include(\"${generated}\")\n")
    endif()
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
