#!/usr/bin/env bash
# The Bazel build, offline: scheduler_tests must pass in its three shards, and the failing fixture
# must fail with Bazel naming it and its shard's log naming the failed test. Every test runs in
# exactly one shard (checked from the shards' logs against the executable's own listing).
#
#   tests/bazel/run_bazel_checks.sh BAZEL SHARED_DIR OUTPUT_ROOT
#
# BAZEL is a Bazel 2.1 binary, SHARED_DIR the folder holding bazel/rules_cc, bazel/rules_java and
# bazel/coverage_tools_stub, OUTPUT_ROOT Bazel's --output_user_root (outside the home folder and the
# repository). Run from the workspace root.
#
# Each shard's XML_OUTPUT_FILE, which the runner writes, must be valid against the Jenkins JUnit
# schema, with one testcase per test that ran in the shard and the failed test with a failure.
# `bazel test --test_filter=...` (TESTBRIDGE_TEST_ONLY, a filter as on the command line) filtered to
# the fixture's passing tests must pass.
set -euo pipefail
bazel=$1 shared=$2 output_root=$3
schema="$shared/schemas/jenkins-xunit-junit-10.xsd"

fail() {
  echo "bazel checks: $*" >&2
  exit 1
}

startup=(--output_user_root="$output_root" --nohome_rc)
flags=(--override_repository=rules_cc="$shared/bazel/rules_cc"
       --override_repository=rules_java="$shared/bazel/rules_java"
       --override_repository=remote_coverage_tools="$shared/bazel/coverage_tools_stub"
       --color=no --curses=no)
if [ -n "${QUARROW_BAZEL_JOBS:-}" ]; then
  flags+=(--jobs="$QUARROW_BAZEL_JOBS")
fi
trap '"$bazel" "${startup[@]}" shutdown >/dev/null 2>&1 || true' EXIT

test_flags=(--show_progress_rate_limit=30 --test_output=errors --cache_test_results=no)

testlogs=$("$bazel" "${startup[@]}" info "${flags[@]}" bazel-testlogs)
bin=$("$bazel" "${startup[@]}" info "${flags[@]}" bazel-bin)

# shard_checks LOGDIR EXECUTABLE: every listed test ran in exactly one of the three shards.
shard_checks() {
  local logs=$1 exe=$2 listed ran
  listed=$("$exe" --list | sed -n 's/^\(.*\): \(test\|bench\)$/\1/p' | sort)
  [ -n "$listed" ] || fail "$exe lists no tests"
  ran=$(cat "$logs"/shard_{1,2,3}_of_3/test.log | sed -n 's/^test \(.*\) \.\.\. [A-Za-z]*$/\1/p' | sort)
  [ "$listed" = "$ran" ] || fail "the shards of $exe did not run each test once:"$'\n'"listed:"$'\n'"$listed"$'\n'"ran:"$'\n'"$ran"
  local shard
  for shard in 1 2 3; do
    local xml="$logs/shard_${shard}_of_3/test.xml" in_log in_xml
    xmllint --noout --schema "$schema" "$xml" || fail "$xml is not valid against the Jenkins schema"
    in_log=$(sed -n 's/^test \(.*\) \.\.\. [A-Za-z]*$/\1/p' "$logs/shard_${shard}_of_3/test.log" | sort)
    in_xml=$(xmllint --xpath '//testcase/@name' "$xml" 2>/dev/null |
               sed 's/^ *name="\(.*\)"$/\1/' | sort)
    [ "$in_log" = "$in_xml" ] || fail "$xml: testcases differ from the shard's tests"
  done
}

echo "-- bazel test //:scheduler_tests (must pass)"
"$bazel" "${startup[@]}" test "${flags[@]}" "${test_flags[@]}" //:scheduler_tests
shard_checks "$testlogs/scheduler_tests" "$bin/scheduler_tests"

echo "-- bazel test //tests/bazel:failing_fixture (must fail)"
set +e
out=$("$bazel" "${startup[@]}" test "${flags[@]}" "${test_flags[@]}" //tests/bazel:failing_fixture 2>&1)
status=$?
set -e
echo "$out"
# Bazel's status 3: built, and some tests failed.
[ "$status" = 3 ] || fail "bazel test of the failing fixture ended with $status, not 3"
grep -qE '^//tests/bazel:failing_fixture +FAILED' <<<"$out" || fail "Bazel did not report the fixture as failed"
logs="$testlogs/tests/bazel/failing_fixture"
grep -lF "test fixture_third_fails ... FAILED" "$logs"/shard_*_of_3/test.log >/dev/null ||
  fail "no shard log reports fixture_third_fails as failed"
shard_checks "$logs" "$bin/tests/bazel/failing_fixture"
marked=0
for xml in "$logs"/shard_*_of_3/test.xml; do
  if xmllint --xpath '//testcase[@name="fixture_third_fails"]/failure' "$xml" >/dev/null 2>&1; then
    marked=1
  fi
done
[ "$marked" = 1 ] || fail "no shard's XML has fixture_third_fails as a failed testcase"

echo "-- bazel test //tests/bazel:failing_fixture --test_filter=passes (must pass)"
"$bazel" "${startup[@]}" test "${flags[@]}" "${test_flags[@]}" --test_filter=passes \
  //tests/bazel:failing_fixture || fail "the fixture filtered to its passing tests failed"
if grep -F "fixture_third_fails" "$logs"/shard_*_of_3/test.log; then
  fail "the filtered run ran fixture_third_fails"
fi
echo "-- bazel checks passed"
