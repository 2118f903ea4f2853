/*
 * Runs the sequential and the parallel test loop inside this process on small hand-made test
 * bodies and checks the order of formatter calls, the counters and the log lines. tests_of builds
 * the selection, the loop reports to a RecordingFormatter, and the assertions compare its list of
 * calls with the final RunState. Tests that need a body to be still running share the flag
 * release_slow: it must be false before the loop starts, and something outside the body must set
 * it. The thread count is checked through a lookup function passed in place of the environment,
 * and cases that end the process run as death tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "run_control/run_loop.hpp"

namespace quarrow::test {
namespace {

// Records the formatter calls as text, one entry per call.
class RecordingFormatter final : public ReportFormatter {
  public:
    std::vector<std::string> calls;
    // When set, the call with this index fails with EIO.
    std::optional<std::size_t> fail_at;

    IoStatus discovery_start() override { return record("discovery_start"); }
    IoStatus test_discovered(const TestDescriptor& d, std::string_view kind) override {
        return record("discovered " + std::string(d.name) + " " + std::string(kind));
    }
    IoStatus discovery_finish(const ListSummary& s) override {
        return record("discovery_finish " + std::to_string(s.tests));
    }
    IoStatus run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        return record("run_start " + std::to_string(count) +
                      (seed ? " seed " + std::to_string(*seed) : ""));
    }
    IoStatus test_start(const TestDescriptor& d) override {
        return record("start " + std::string(d.name));
    }
    IoStatus test_timeout(const TestDescriptor& d) override {
        return record("timeout " + std::string(d.name));
    }
    // The entry includes the count the state holds at the moment of the call. The loops report a
    // result before they count it, so the first result reads "counted 0", and the expected lists
    // depend on that order.
    IoStatus test_result(const TestDescriptor& d, const TestVerdict& v,
                         const std::optional<Duration>&, std::string_view,
                         const RunState& state) override {
        // Indexed by the numeric value of the verdict kind, so the words must stay in the order of
        // that enumeration. A new kind needs a new word here, or the lookup reads past the end.
        static const char* const words[] = {"ok", "failed", "failed_with", "ignored", "time"};
        return record("result " + std::string(d.name) + " " + words[static_cast<int>(v.kind)] +
                      " counted " + std::to_string(state.current_test_count()));
    }
    FinishOutcome run_finish(const RunState& state) override {
        return {record("finish"), state.failed == 0};
    }

  private:
    // The call is stored before the failure check, so a failing call is in the list too and its
    // index is size - 1. With fail_at 1 the second call fails and calls holds two entries.
    IoStatus record(std::string call) {
        calls.push_back(std::move(call));
        if (fail_at && calls.size() - 1 == *fail_at) {
            return IoError{EIO};
        }
        return {};
    }
};

TestResult passes() {
    return TestResult::success();
}
TestResult fails() {
    return TestResult::failure("no");
}

// Shared by all tests that use the slow body, because a body takes no arguments. It is atomic
// since the body reads it on one thread while another sets it.
std::atomic<bool> release_slow{false};
// Does not return until the flag is set. A loop that waits for this body therefore needs a
// releasing thread that was started beforehand.
TestResult waits_for_release() {
    while (!release_slow.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return TestResult::success();
}

std::vector<SelectedTest> tests_of(std::vector<std::pair<std::string_view, TestBody>> specs) {
    std::vector<SelectedTest> tests;
    for (auto& [name, body] : specs) {
        TestDescriptor d;
        d.name = name;
        d.body = body;
        // The size is taken before the insertion, so the tests are numbered 0, 1, 2 in the order
        // given. The callers pass string literals as names, which stay valid for the whole run.
        tests.push_back(SelectedTest{tests.size(), d});
    }
    return tests;
}

TEST(SequentialLoop, StartAndResultAlternate) {
    RecordingFormatter f;
    RunState state;
    const auto tests = tests_of({{"a", passes}, {"b", fails}, {"c", passes}});
    ASSERT_TRUE(run_sequential(tests, RunOptions{}, f, state).ok());
    // Counted values trace the rule that reporting comes before counting: 0 for a, 1 for b, 2 for
    // c. The failure of b does not stop the loop, since fail_fast is not set.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"start a", "result a ok counted 0", "start b",
                                                 "result b failed counted 1", "start c",
                                                 "result c ok counted 2"}));
    EXPECT_EQ(state.passed, 2u);
    EXPECT_EQ(state.failed, 1u);
    ASSERT_EQ(state.failures.size(), 1u);
    EXPECT_EQ(state.failures[0].desc.name, "b");
}

TEST(ParallelLoop, ThreeThreadsStartEverythingFirst) {
    RecordingFormatter f;
    RunState state;
    const auto tests = tests_of({{"a", passes}, {"b", passes}, {"c", passes}});
    ASSERT_TRUE(run_parallel(tests, 3, RunOptions{}, f, state).ok());
    ASSERT_EQ(f.calls.size(), 6u);
    // As many threads as tests: all three starts come before any result is reported, although the
    // bodies return at once. The order of the results is open, so only the first three calls are
    // compared.
    EXPECT_EQ(std::vector<std::string>(f.calls.begin(), f.calls.begin() + 3),
              (std::vector<std::string>{"start a", "start b", "start c"}));
    EXPECT_EQ(state.passed, 3u);
}

TEST(ParallelLoop, TwoThreadsStartTheThirdAfterTheFirstResult) {
    RecordingFormatter f;
    RunState state;
    const auto tests = tests_of({{"a", passes}, {"b", passes}, {"c", passes}});
    ASSERT_TRUE(run_parallel(tests, 2, RunOptions{}, f, state).ok());
    ASSERT_EQ(f.calls.size(), 6u);
    EXPECT_EQ(f.calls[0], "start a");
    EXPECT_EQ(f.calls[1], "start b");
    // Either a or b may finish first, so only the kind of call is checked. What is fixed is that c
    // starts after one result has freed a slot, which puts it at index 3.
    EXPECT_EQ(f.calls[2].rfind("result ", 0), 0u) << f.calls[2];
    EXPECT_EQ(f.calls[3], "start c");
}

TEST(ParallelLoop, ForcedIgnoreReportsEveryTestIgnored) {
    RecordingFormatter f;
    RunState state;
    RunOptions options;
    options.run_tests = false;
    // All bodies would fail if they were called, so three ignored and no failed tests show that
    // none of them ran.
    const auto tests = tests_of({{"a", fails}, {"b", fails}, {"c", fails}});
    ASSERT_TRUE(run_parallel(tests, 2, options, f, state).ok());
    EXPECT_EQ(state.ignored, 3u);
    EXPECT_EQ(state.failed, 0u);
}

TEST(FailFast, SequentialStopsAtTheFirstFailure) {
    RecordingFormatter f;
    RunState state;
    RunOptions options;
    options.fail_fast = true;
    const auto tests = tests_of({{"a", passes}, {"b", fails}, {"c", passes}});
    ASSERT_TRUE(run_sequential(tests, options, f, state).ok());
    // The failing result is still reported and counted, and c gets no start call. The count after
    // the loop is 2, while the call itself saw 1 because b had not been added yet.
    EXPECT_EQ(f.calls.back(), "result b failed counted 1");
    EXPECT_EQ(state.current_test_count(), 2u);
}

// Fail-fast in the parallel loop; ends the process without joining, as the runner does after a
// failed run, with status 0 when the calls were as expected.
[[noreturn]] void run_abandoning_fail_fast() {
    release_slow = false;
    RecordingFormatter f;
    RunState state;
    RunOptions options;
    options.fail_fast = true;
    // One thread is held by the slow body while b fails on the other, so c is never started. The
    // slow test has delivered nothing by then, which is why b's result says "counted 0".
    const auto tests = tests_of({{"slow", waits_for_release}, {"b", fails}, {"c", passes}});
    const bool ok = run_parallel(tests, 2, options, f, state).ok();
    // The abandoned worker can still deliver to the queue it holds.
    release_slow = true;
    // Gives the released worker time to deliver after run_parallel has returned. If the queue had
    // gone away with the loop, the late delivery could crash here, and the exit status would show
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<std::string> expected{"start slow", "start b", "result b failed counted 0"};
    // std::_Exit leaves without running destructors or exit handlers, so nothing is torn down
    // under a worker that may still be active.
    std::_Exit(ok && f.calls == expected ? 0 : 1);
}

TEST(FailFastDeathTest, ParallelAbandonsTestsStillRunning) {
    // The statement runs in a child process, so its exit does not end the test program and its
    // changes to release_slow stay there.
    EXPECT_EXIT(run_abandoning_fail_fast(), ::testing::ExitedWithCode(0), "");
}

TEST(LongRunningWarning, OncePerTestStillRunningAfterThePeriod) {
    release_slow = false;
    RecordingFormatter f;
    RunState state;
    const auto tests = tests_of({{"slow", waits_for_release}, {"quick", passes}});
    // Has to be running before the loop is called, because run_parallel returns only after the
    // slow body has been released.
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release_slow = true;
    });
    RunLoopSettings settings;
    // The body runs for about 300 ms, six times this period, so a warning repeated every period
    // would be counted more than once below.
    settings.long_running_period = std::chrono::milliseconds(50);
    ASSERT_TRUE(run_parallel(tests, 2, RunOptions{}, f, state, settings).ok());
    releaser.join();
    EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "timeout slow"), 1);
    EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "timeout quick"), 0);
    const auto timeout = std::find(f.calls.begin(), f.calls.end(), "timeout slow");
    // The count is 1 because the quick test was already counted when the slow one finished.
    const auto result = std::find(f.calls.begin(), f.calls.end(), "result slow ok counted 1");
    EXPECT_LT(timeout, result);
}

TEST(LongRunningWarning, NeverWithOneThread) {
    release_slow = false;
    RecordingFormatter f;
    RunState state;
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        release_slow = true;
    });
    RunLoopSettings settings;
    // The body lasts about seven of these periods, yet the full list of calls below has no timeout
    // entry: the sequential loop gives no warnings at all.
    settings.long_running_period = std::chrono::milliseconds(20);
    ASSERT_TRUE(
        run_sequential(tests_of({{"slow", waits_for_release}}), RunOptions{}, f, state, settings)
            .ok());
    releaser.join();
    EXPECT_EQ(f.calls, (std::vector<std::string>{"start slow", "result slow ok counted 0"}));
}

TEST(IoErrors, AFailedReportEndsTheLoopAtOnce) {
    RecordingFormatter f;
    // Call 0 is the start of a and call 1 its result. The loop returns at that error, so b is
    // never started and a is not counted as passed, although its body succeeded.
    f.fail_at = 1;  // the first result
    RunState state;
    const auto tests = tests_of({{"a", passes}, {"b", passes}});
    const IoStatus io = run_sequential(tests, RunOptions{}, f, state);
    ASSERT_FALSE(io.ok());
    EXPECT_EQ(io.error().code, EIO);
    EXPECT_EQ(f.calls.size(), 2u);
    EXPECT_EQ(state.passed, 0u);
}

TEST(RunLog, OneLinePerVerdict) {
    TestDescriptor d;
    d.name = "t";
    EXPECT_EQ(run_log_line(d, TestVerdict::ok(), std::nullopt), "ok t\n");
    EXPECT_EQ(run_log_line(d, TestVerdict::failed(), std::nullopt), "failed t\n");
    EXPECT_EQ(run_log_line(d, TestVerdict::failed_with("why"), std::nullopt), "failed: why t\n");
    EXPECT_EQ(run_log_line(d, TestVerdict::ignored(), std::nullopt), "ignored t\n");
    // Times are written in seconds with three decimals: 1500 ms becomes 1.500s, and 4321
    // microseconds below become 0.004s.
    EXPECT_EQ(run_log_line(d, TestVerdict::time_limit_exceeded(), std::chrono::milliseconds(1500)),
              "failed (time limit exceeded) t <1.500s>\n");
    // The reason for ignoring comes from the descriptor and not from the verdict, so the same
    // verdict now gives a different line.
    d.ignore_message = "slow";
    EXPECT_EQ(run_log_line(d, TestVerdict::ignored(), std::nullopt), "ignored: slow t\n");
    EXPECT_EQ(run_log_line(d, TestVerdict::ok(), std::chrono::microseconds(4321)),
              "ok t <0.004s>\n");
}

// The run log is the loop's own: a line per result, written before the formatter sees it.
TEST(RunLog, TheLoopWritesALinePerResultToTheLogItWasGiven) {
    RecordingFormatter f;
    RunState state;
    StringSink log;
    RunLoopSettings settings;
    // The settings hold only a pointer, so the sink must outlive each loop that uses them.
    settings.log = &log;
    const auto tests = tests_of({{"a", passes}, {"b", fails}});
    ASSERT_TRUE(run_sequential(tests, RunOptions{}, f, state, settings).ok());
    EXPECT_EQ(log.text, "ok a\nfailed b\n");

    StringSink parallel_log;
    settings.log = &parallel_log;
    // A fresh state keeps the counts of the first run out of the second. The new sink does the
    // same for the log text.
    RunState parallel_state;
    ASSERT_TRUE(
        run_parallel(tests_of({{"c", passes}}), 2, RunOptions{}, f, parallel_state, settings).ok());
    EXPECT_EQ(parallel_log.text, "ok c\n");
}

// Stands in for the environment. Only the thread count variable gets an answer, and a null value
// means it is unset.
std::optional<std::string> env_with_threads(std::string_view name, const char* value) {
    if (name == env::test_threads && value != nullptr) {
        return std::string(value);
    }
    return std::nullopt;
}

TEST(ThreadCount, OptionThenVariableThenProcessors) {
    RunOptions options;
    options.test_threads = 7;
    EXPECT_EQ(effective_thread_count(options,
                                     [](std::string_view) -> std::optional<std::string> {
                                         // The lookup itself reports a failure, so the test
                                         // catches a read of the variable even when its value
                                         // would then be discarded.
                                         ADD_FAILURE() << "the variable must not be read";
                                         return "0";
                                     }),
              7u);
    RunOptions none;
    EXPECT_EQ(
        effective_thread_count(none, [](std::string_view n) { return env_with_threads(n, "+2"); }),
        2u);
    // The fallback depends on the processors of the machine, so only the lower bound of one thread
    // can be checked.
    EXPECT_GE(effective_thread_count(
                  none, [](std::string_view n) { return env_with_threads(n, nullptr); }),
              1u);
    // Not valid text: as if unset.
    EXPECT_GE(effective_thread_count(
                  none, [](std::string_view n) { return env_with_threads(n, "\xff"); }),
              1u);
}

TEST(ThreadCountDeathTest, InvalidVariableStopsTheRunner) {
    // The last value is 2^64, one more than a 64-bit unsigned integer can hold. It must be
    // rejected like the others and not wrap around to 0.
    for (const char* value : {"0", "-1", "two", "", "18446744073709551616"}) {
        RunOptions none;
        // The call ends the process on a bad value, so each value needs its own child process. The
        // pattern is matched against standard error, and its .* skips what stands between the
        // thread name and the message.
        EXPECT_EXIT(effective_thread_count(
                        none, [value](std::string_view n) { return env_with_threads(n, value); }),
                    ::testing::ExitedWithCode(101),
                    "thread 'main' .*QUARROW_TEST_THREADS is `" + std::string(value) +
                        "`, should be a positive integer.")
            << value;
    }
}

}  // namespace
}  // namespace quarrow::test
