#!/usr/bin/env bash
# Builds a small project against the runner, installed (find_package) or as a subdirectory, and
# runs its tests directly and through CTest discovery.
set -euo pipefail
mode=$1 source_dir=$2 build_dir=$3 work=$4 compiler=$5
rm -rf "$work" && mkdir -p "$work"
args=(-G Ninja -DCMAKE_CXX_COMPILER="$compiler")
if [ "$mode" = find_package ]; then
  cmake --install "$build_dir" --prefix "$work/prefix" > "$work/install.log"
  args+=(-DCMAKE_PREFIX_PATH="$work/prefix")
else
  args+=(-DQUARROW_SOURCE_DIR="$source_dir")
fi
cmake -S "$source_dir/tests/consumer/$mode" -B "$work/build" "${args[@]}" > "$work/configure.log"
cmake --build "$work/build" > "$work/build.log"
out=$("$work/build/consumer_tests" --test-threads 1)
expected_line="test result: ok. 2 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out"
if ! grep -qF "$expected_line" <<<"$out"; then
  echo "unexpected output:"; echo "$out"; exit 1
fi
ctest_out=$(ctest --test-dir "$work/build" 2>&1)
echo "$ctest_out"
grep -qF "100% tests passed, 0 tests failed out of 2" <<<"$ctest_out"
grep -qF "consumer_waits (Disabled)" <<<"$ctest_out"
