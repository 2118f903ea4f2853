#!/usr/bin/env bash
# Builds a small project against the runner and runs its tests directly and through CTest discovery:
#   find_package      installed to a prefix that is then moved: the package holds no path of this
#                     machine's build and finds its dependencies again
#   add_subdirectory  vendored: only the runner's targets build, the parent's cache keeps its values
#   discovery         both discovery modes, and the runner's limit set below CTest's TIMEOUT
set -euo pipefail
mode=$1 source_dir=$2 build_dir=$3 work=$4 compiler=$5
rm -rf "$work" && mkdir -p "$work"
unset QUARROW_EXPERIMENTAL
args=(-G Ninja -DCMAKE_CXX_COMPILER="$compiler")

fail() {
  echo "consumer.$mode: $*" >&2
  exit 1
}

install_moved() {
  cmake --install "$build_dir" --prefix "$work/prefix" > "$work/install.log"
  mv "$work/prefix" "$work/moved"
  local package="$work/moved/lib/cmake/quarrow_test_runner"
  [ -f "$package/quarrow_test_runnerConfig.cmake" ] || fail "no package config in $package"
  # Neither the old prefix, the source or build folder nor a dependency's path may be written in.
  local cache="$build_dir/CMakeCache.txt" path
  for path in "$work/prefix" "$source_dir" "$build_dir" \
              "$(sed -n 's/^QUARROW_TERMINFO_LIBRARY:FILEPATH=//p' "$cache")" \
              "$(sed -n 's/^Libbacktrace_LIBRARY:FILEPATH=//p' "$cache")"; do
    [ -n "$path" ] || continue
    if grep -rlF "$path" "$package"; then
      fail "the installed package names $path"
    fi
  done
  args+=(-DCMAKE_PREFIX_PATH="$work/moved")
}

case "$mode" in
  find_package | discovery) install_moved ;;
  add_subdirectory) args+=(-DQUARROW_SOURCE_DIR="$source_dir") ;;
  *) fail "unknown mode" ;;
esac

if [ "$mode" = discovery ]; then
  later="$work/later_tests.cpp"
  echo '#include <quarrow/test.hpp>' > "$later"
  args+=(-DCONSUMER_LATER_TESTS="$later")
fi
cmake -S "$source_dir/tests/consumer/$mode" -B "$work/build" "${args[@]}" > "$work/configure.log"
cmake --build "$work/build" > "$work/build.log"

if [ "$mode" = discovery ]; then
  # After the build only the POST_BUILD listing exists; the PRE_TEST one is made by CTest.
  [ -f "$work/build/post_build_quarrow_tests.cmake" ] || fail "no listing after the build"
  [ ! -e "$work/build/pre_test_quarrow_tests.cmake" ] || fail "PRE_TEST listed at build time"
  run_and_count() {
    local expected=$1 out
    out=$(ctest --test-dir "$work/build" --output-on-failure 2>&1) || { echo "$out"; fail "ctest failed"; }
    echo "$out"
    grep -qF "100% tests passed, 0 tests failed out of $expected" <<<"$out" ||
      fail "expected $expected passing tests"
    grep -qF "post.consumer_waits (Disabled)" <<<"$out" || fail "no disabled POST_BUILD test"
    grep -qF "pre.consumer_waits (Disabled)" <<<"$out" || fail "no disabled PRE_TEST test"
  }
  run_and_count 8
  [ -f "$work/build/pre_test_quarrow_tests.cmake" ] || fail "CTest did not list the PRE_TEST tests"
  # Each discovered test carries CTest's TIMEOUT and, below it, the runner's limit.
  ctest --test-dir "$work/build" --show-only=json-v1 > "$work/tests.json"
  check='[.tests[] | select(.name | startswith($p)) | .properties
          | {t: (map(select(.name == "TIMEOUT")) | .[0].value),
             e: (map(select(.name == "ENVIRONMENT")) | .[0].value)}] | unique'
  [ "$(jq -c --arg p post. "$check" "$work/tests.json")" = '[{"t":30,"e":["QUARROW_TEST_TIMEOUT=27"]}]' ] ||
    fail "POST_BUILD properties: $(jq -c --arg p post. "$check" "$work/tests.json")"
  [ "$(jq -c --arg p pre. "$check" "$work/tests.json")" = '[{"t":5,"e":["QUARROW_TEST_TIMEOUT=4"]}]' ] ||
    fail "PRE_TEST properties: $(jq -c --arg p pre. "$check" "$work/tests.json")"
  # A test added and rebuilt shows up in both modes.
  printf '%s\n' '#include <quarrow/test.hpp>' 'QUARROW_TEST(consumer_added_later) {}' > "$later"
  cmake --build "$work/build" > "$work/rebuild.log"
  run_and_count 10
  exit 0
fi

out=$("$work/build/consumer_tests" --test-threads 1)
expected_line="test result: ok. 2 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out"
if ! grep -qF "$expected_line" <<<"$out"; then
  echo "unexpected output:"; echo "$out"; exit 1
fi
ctest_out=$(ctest --test-dir "$work/build" 2>&1)
echo "$ctest_out"
grep -qF "100% tests passed, 0 tests failed out of 2" <<<"$ctest_out"
grep -qF "consumer_waits (Disabled)" <<<"$ctest_out"

if [ "$mode" = add_subdirectory ]; then
  # What the build linked: the runner's archive and the consumer, nothing of the service or tests.
  linked=$(sed -n 's/^\[[0-9/]*\] Linking CXX [a-z ]* //p' "$work/build.log" | sort | tr '\n' ' ')
  [ "$linked" = "consumer_tests quarrow/runner/libquarrow_test_runner.a " ] ||
    fail "the vendored build linked: $linked"
  targets=$(ninja -C "$work/build" -t targets all)
  if grep -E '(scheduler_tests|quarrow_service|gtest|benchmark)' <<<"$targets"; then
    fail "the vendored build defines targets beyond the runner"
  fi
  # The parent set no build type and still has none.
  grep -qx 'CMAKE_BUILD_TYPE:STRING=' "$work/build/CMakeCache.txt" ||
    fail "the parent's cache was given: $(grep '^CMAKE_BUILD_TYPE' "$work/build/CMakeCache.txt")"
fi
