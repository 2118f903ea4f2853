#!/usr/bin/env bash
# Builds the benchmark suites and the micro-benchmarks in Release, times every comparison with
# hyperfine and prints the table of medians and ratios against the targets.
#
#   bench/run.sh [--quick] [--only s1,s2,s3,s4,s5,compile] [--rounds N] [--skip-100k] [--skip-ctest]
#
# Everything lands in build-bench/ (or $BENCH_WORK_DIR): the generated suites, their build, and
# results/ with raw.txt (everything hyperfine printed), json/, micro.json and table.md.
# --quick runs each command once: a check that everything runs, not a measurement.
# The spin rate of the CPU-bound suites is calibrated on the first build (BENCH_RECALIBRATE=1 to
# measure it again); CXX chooses the compiler (default g++).
set -euo pipefail

# The whole script is one function, read before anything runs: editing the file while it runs
# cannot change what this run does.
main() {
  repo=$(cd "$(dirname "$0")/.." && pwd)
  work=${BENCH_WORK_DIR:-$repo/build-bench}
  cxx=${CXX:-g++}

  # The peers and the timer: GoogleTest is in CI's packages, doctest and hyperfine only here.
  missing=()
  command -v hyperfine >/dev/null || missing+=(hyperfine)
  dpkg -s doctest-dev >/dev/null 2>&1 || missing+=(doctest-dev)
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  fi

  echo "== generating the suites in $work/suites"
  python3 "$repo/bench/generate.py" --out "$work/suites"

  echo "== building in Release with $cxx"
  cmake -S "$work/suites" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
  # The spin rate is measured once per build directory, so that reruns time the same suites;
  # BENCH_RECALIBRATE=1 measures it again.
  rate=$(sed -n 's/^BENCH_SPIN_ITERATIONS_PER_US:STRING=//p' "$work/build/CMakeCache.txt")
  if [[ -z "$rate" || "${BENCH_RECALIBRATE:-0}" == 1 ]]; then
    cmake --build "$work/build" --target calibrate
    rate=$("$work/build/calibrate")
    cmake -S "$work/suites" -B "$work/build" -DBENCH_SPIN_ITERATIONS_PER_US="$rate" >/dev/null
  fi
  echo "spin calibration: $rate iterations per microsecond of CPU time"
  cmake --build "$work/build"

  # Warnings are not errors here: g++ 12 at -O3 reports false -Wrestrict positives in std::string
  # concatenation that the default build does not see.
  cmake -S "$repo" -B "$work/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" -DQUARROW_BUILD_TESTS=OFF -DQUARROW_BUILD_BENCHMARKS=ON \
    -DQUARROW_WARNINGS_AS_ERRORS=OFF >/dev/null
  cmake --build "$work/release" --target quarrow_micro_benchmarks

  mkdir -p "$work/results"
  echo "== micro-benchmarks (results/micro.json)"
  "$work/release/bench/quarrow_micro_benchmarks" --benchmark_out="$work/results/micro.json" \
    --benchmark_out_format=json $([[ " $* " == *" --quick "* ]] && echo --benchmark_min_time=0.001)

  # The thread-per-test floor program beside the project, where there is one: a yardstick measured
  # inside one process, reported in microseconds per test beside the suites' figures.
  shared_floor=()
  if [[ -f "$repo/../shared/floors/thread_per_test_floor.cpp" ]]; then
    "$cxx" -O2 -std=c++20 -pthread "$repo/../shared/floors/thread_per_test_floor.cpp" \
      -o "$work/build/shared_floor"
    shared_floor=(--shared-floor "$work/build/shared_floor")
  fi

  echo "== suites"
  python3 "$repo/bench/measure.py" --build "$work/build" --results "$work/results" \
    "${shared_floor[@]}" "$@"
}

main "$@"
