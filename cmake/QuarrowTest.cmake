# quarrow_discover_tests(<target>
#                        [EXTRA_ARGS arg...]
#                        [TEST_PREFIX prefix]
#                        [LABELS label...]
#                        [PROPERTIES name value...]
#                        [DISCOVERY_TIMEOUT seconds])
#
# After <target> is built, lists its tests (the JSON listing, so names are exact) and adds one CTest
# test per registered test, running `<target> --exact <name>` with EXTRA_ARGS. Tests marked ignored
# are added disabled. CTest's parallelism, timeouts, labels and JUnit output then work per test.
function(quarrow_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TEST_PREFIX;DISCOVERY_TIMEOUT" "EXTRA_ARGS;LABELS;PROPERTIES")
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_quarrow_tests.cmake")
  set(discover_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/QuarrowDiscoverTests.cmake")
  add_custom_command(
    TARGET ${target} POST_BUILD
    BYPRODUCTS "${ctest_file}"
    COMMAND "${CMAKE_COMMAND}"
            -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
            -D "TEST_TARGET=${target}"
            -D "CTEST_FILE=${ctest_file}"
            -D "TEST_PREFIX=${arg_TEST_PREFIX}"
            -D "TEST_EXTRA_ARGS=${arg_EXTRA_ARGS}"
            -D "TEST_LABELS=${arg_LABELS}"
            -D "TEST_PROPERTIES=${arg_PROPERTIES}"
            -D "TEST_WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}"
            -D "DISCOVERY_TIMEOUT=${arg_DISCOVERY_TIMEOUT}"
            -P "${discover_script}"
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${ctest_file}")
endfunction()
