// Tests that end the process with exit or quick_exit, run end to end: the run must not look like
// a pass. The process ends with status 101 after the calling test's captured output and a line
// naming the running tests, and before any static destructor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

const std::string kFixture = QUARROW_EXIT_FIXTURE;

std::string ended_by(const std::string& how, const std::string& tests) {
    return "error: the process was ended by " + how +
           " from inside a test while these tests were running: " + tests + "\n";
}

struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
};

TEST(ExitInsideATest, EndsTheRunWithStatus101AndNamesTheRunningTests) {
    const std::vector<Case> cases = {
        {{"a_prints", "calls_exit_0", "c_prints", "--test-threads", "1"},
         "\nrunning 3 tests\ntest a_prints ... ok\ntest c_prints ... ok\n"
         "test calls_exit_0 ... before exit\na partial line",
         ended_by("exit(0)", "calls_exit_0")},
        {{"calls_quick_exit_0", "--test-threads", "1"},
         "\nrunning 1 test\ntest calls_quick_exit_0 ... before quick_exit\n",
         ended_by("quick_exit", "calls_quick_exit_0")},
        {{"calls_exit_3_from_a_std_thread", "--test-threads", "1"},
         "\nrunning 1 test\ntest calls_exit_3_from_a_std_thread ... before the thread\n"
         "in the thread\n",
         ended_by("exit(3)", "calls_exit_3_from_a_std_thread")},
        // Both tests are named; only the output of the test that called exit can be shown.
        {{"waits_forever", "x_exits_while_another_runs", "--test-threads", "2"},
         "\nrunning 2 tests\nthe other test runs\n",
         ended_by("exit(0)", "waits_forever, x_exits_while_another_runs")},
        // A thread that outlived its test: that test's output was reported with it already, and
        // the running test's cannot be read.
        {{"leaves_an_exiting_thread", "y_runs_until_the_end", "--test-threads", "1"},
         "\nrunning 2 tests\ntest leaves_an_exiting_thread ... ok\ntest y_runs_until_the_end ... ",
         ended_by("exit(0)", "y_runs_until_the_end")},
        // Without capture the output went out as it was written.
        {{"calls_exit_0", "--test-threads", "1", "--nocapture"},
         "\nrunning 1 test\ntest calls_exit_0 ... before exit\na partial line",
         ended_by("exit(0)", "calls_exit_0")},
    };
    for (const Case& c : cases) {
        ProcessOptions options;
        options.args = c.args;
        const ProcessResult result = run_process(kFixture, options);
        EXPECT_EQ(result.exit_code, 101) << c.args.front();
        EXPECT_EQ(result.out, c.out) << c.args.front();
        EXPECT_EQ(result.err, c.err) << c.args.front();
    }
}

// The runner's own end of a run, of a listing and of the help goes through exit as before: status
// 0, and static destructors run.
TEST(ExitInsideATest, TheRunnersOwnEndIsNotAffected) {
    const std::vector<std::vector<std::string>> runs = {
        {"a_prints", "c_prints", "--test-threads", "1"}, {"--list"}, {"--help"}};
    for (const std::vector<std::string>& args : runs) {
        ProcessOptions options;
        options.args = args;
        const ProcessResult result = run_process(kFixture, options);
        EXPECT_EQ(result.exit_code, 0) << args.front();
        EXPECT_EQ(result.err, "static destructor ran\n") << args.front();
        if (args.front() == "a_prints") {
            EXPECT_EQ(normalize(result.out),
                      "\nrunning 2 tests\ntest a_prints ... ok\ntest c_prints ... ok\n\n"
                      "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 7 filtered out; "
                      "finished in {time}\n\n");
        }
    }
}

}  // namespace
}  // namespace quarrow::testing
