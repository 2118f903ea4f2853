#!/usr/bin/env bash
# Peak resident memory of the runner reporting one test that printed 300 MB, in each output format.
# Usage: bench/huge_output/huge_output.sh [build folder] (default: build). Prints one line per
# format: the format, the peak RSS in MB (GNU time's "Maximum resident set size"), its ratio to the
# captured size, and the bytes written to standard output.
set -euo pipefail
build=${1:-build}
fixture="$build/bench/huge_output_fixture"
if [ ! -x "$fixture" ]; then
  echo "error: $fixture is not built (cmake --build $build --target huge_output_fixture)" >&2
  exit 1
fi
captured_mb=300
for format in pretty terse json junit; do
  args=(--format "$format")
  if [ "$format" = json ] || [ "$format" = junit ]; then
    args+=(-Z unstable-options)
  fi
  stats=$(mktemp)
  status=0
  QUARROW_EXPERIMENTAL=1 /usr/bin/time -v -o "$stats" "$fixture" "${args[@]}" >"$stats.out" 2>/dev/null || status=$?
  kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$stats")
  bytes=$(stat -c %s "$stats.out")
  awk -v f="$format" -v kb="$kb" -v c="$captured_mb" -v b="$bytes" -v s="$status" \
    'BEGIN { printf "%-6s peak RSS %7.1f MB  %.2fx captured  stdout %d bytes  status %d\n", f, kb/1024, kb/1024/c, b, s }'
  rm -f "$stats" "$stats.out"
done
