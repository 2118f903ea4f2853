// Checks failing on threads a test started, end to end: the test fails with the report in its
// output, the thread ends, the run goes on; after the test has ended, the run fails.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

const std::string kFixture = QUARROW_THREAD_FAILURES_FIXTURE;
// Reports carry this path, and the line and column numbers in the tests point into that file:
// moving code in the fixture means changing them here.
const std::string kSource = "tests/execution/fixtures/thread_failures_fixture.cpp";
// Expected after the first report of a process and not after later ones, which is why report()
// leaves it out.
const std::string kNote =
    "note: run with `QUARROW_BACKTRACE=1` environment variable to display a backtrace\n";

ProcessResult run_fixture(std::vector<std::string> args) {
    ProcessOptions options;
    options.args = std::move(args);
    return run_process(kFixture, options);
}

// The {tid} is what normalize() leaves in place of the thread's id, which changes from run to run.
std::string report(int line, int column, const std::string& message) {
    return "\nthread '<unnamed>' ({tid}) panicked at " + kSource + ":" + std::to_string(line) +
           ":" + std::to_string(column) + ":\n" + message + "\n";
}

TEST(ThreadFailures, EachFailsItsTestAndTheRunGoesOn) {
    // One worker makes the output repeatable, so it can be compared whole. The names are passed in
    // another order than the results are printed in: those come sorted by name.
    const ProcessResult result =
        run_fixture({"--test-threads", "1", "--exact", "assert_in_a_thread",
                     "thread_catches_the_failure", "expect_in_a_thread_of_a_thread", "passes",
                     "fails_in_a_thread_as_expected", "skip_in_a_thread"});
    EXPECT_EQ(result.exit_code, 101) << result.err;
    // Standard error stays empty because a thread's report goes into the output of the test that
    // started it, which is shown in the failures section.
    EXPECT_EQ(result.err, "");
    // The test thread_catches_the_failure fails although its thread caught the exception, and the
    // expected failure is one of the 2 passed. Six tests run and 3 are filtered out, so a test
    // added to the fixture changes this count and the 7 further down.
    EXPECT_EQ(normalize(result.out),
              "\nrunning 6 tests\n"
              "test assert_in_a_thread ... FAILED\n"
              "test expect_in_a_thread_of_a_thread ... FAILED\n"
              "test fails_in_a_thread_as_expected - should panic ... ok\n"
              "test passes ... ok\n"
              "test skip_in_a_thread ... ignored, no GPU in the thread\n"
              "test thread_catches_the_failure ... FAILED\n"
              "\nfailures:\n\n"
              "---- assert_in_a_thread stdout ----\n"
              "before the thread\nin the thread\n" +
                  report(14, 9, "assertion `left == right` failed\n  left: 10\n right: 20") +
                  kNote +
                  "after the join\n"
                  "\n---- expect_in_a_thread_of_a_thread stdout ----\n" +
                  report(35, 13,
                         "assertion `left == right` failed: from the grandchild\n  left: 1\n "
                         "right: 2") +
                  "the grandchild went on\n"
                  "\n---- thread_catches_the_failure stdout ----\n" +
                  report(24, 13, "failed inside a try") +
                  "the thread caught it\n"
                  "\n\nfailures:\n"
                  "    assert_in_a_thread\n"
                  "    expect_in_a_thread_of_a_thread\n"
                  "    thread_catches_the_failure\n"
                  "\ntest result: FAILED. 2 passed; 3 failed; 1 ignored; 0 measured; 3 filtered "
                  "out; finished in {time}\n\n");
}

// Many threads at once, several tests in parallel: each failure lands in its own test.
TEST(ThreadFailures, InParallelEachTestKeepsItsOwnFailure) {
    const ProcessResult result =
        run_fixture({"--test-threads", "4", "--exact", "assert_in_a_thread",
                     "thread_catches_the_failure", "expect_in_a_thread_of_a_thread", "passes"});
    EXPECT_EQ(result.exit_code, 101) << result.err;
    // With four workers the tests finish in no fixed order, so the lines are looked for one by
    // one.
    for (const std::string line :
         {"test assert_in_a_thread ... FAILED\n", "test thread_catches_the_failure ... FAILED\n",
          "test expect_in_a_thread_of_a_thread ... FAILED\n", "test passes ... ok\n",
          "test result: FAILED. 1 passed; 3 failed;"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
    }
}

TEST(ThreadFailures, AfterItsTestEndedTheRunFails) {
    // One worker makes late_1 end before late_2 starts. Side by side, the failing check could
    // still fall within late_1 and be counted against it.
    const ProcessResult result = run_fixture(
        {"--test-threads", "1", "--exact", "late_1_leaves_a_thread", "late_2_lets_it_fail"});
    // The summary still says ok, since both tests passed; the exit code and standard error are
    // what tell of the late failure.
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_EQ(normalize(result.out),
              "\nrunning 2 tests\n"
              "test late_1_leaves_a_thread ... ok\n"
              "test late_2_lets_it_fail ... ok\n"
              "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 7 filtered out; "
              "finished in {time}\n\n");
    EXPECT_EQ(normalize(result.err),
              report(79, 9,
                     "assertion `left == right` failed\n  left: 1\n right: 2\nthis thread was "
                     "started by test `late_1_leaves_a_thread`, which had ended: the run fails") +
                  kNote);
}

// Only a failed check ends a thread quietly: another exception escaping a std::thread ends the
// process, as the standard says.
TEST(ThreadFailures, CrashByAnotherExceptionEscapingAThread) {
    const ProcessResult result = run_fixture({"--exact", "exception_escapes_a_thread"});
    // By default std::terminate ends in abort(), so the process dies by a signal and there is no
    // exit code to compare.
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_NE(result.err.find("std::terminate"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace quarrow::testing
