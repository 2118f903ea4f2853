// A failed write or flush ends the operation at once and is what the operation returns.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "report_script.hpp"

namespace quarrow::testing {
namespace {

using test::ConsoleOutput;
using test::ReportFormat;
using test::ReportFormatter;
using namespace std::chrono_literals;

// One reporter operation over a fresh reporter writing to `output`.
using Operation = std::function<test::IoStatus(ReportFormatter&)>;

struct Scenario {
    const char* what;
    ReportFormat format;
    bool colored;  // over a capability terminal whose colour sequences go to the same sink
    Operation operation;
};

std::unique_ptr<ReportFormatter> reporter_over(test::ByteSink& sink, const Scenario& scenario) {
    ConsoleOutput output = scenario.colored
                               ? test::obtain_console_output(sink, "xterm-256color", nullptr)
                               : ConsoleOutput(sink);
    return test::make_console_reporter(scenario.format, std::move(output),
                                       with_color(scenario.colored, timed(multithreaded())));
}

// Counts the sink calls of an undisturbed run, then fails each call in turn: the operation must
// return that error, make no call after it, and have written exactly what came before it.
void check_stops_at_each_failure(const Scenario& scenario) {
    FailingSink reference(SIZE_MAX);
    ASSERT_TRUE(scenario.operation(*reporter_over(reference, scenario)).ok()) << scenario.what;
    ASSERT_GE(reference.calls, 2u) << scenario.what;

    for (std::size_t fail_at = 0; fail_at < reference.calls; ++fail_at) {
        FailingSink failing(fail_at);
        const test::IoStatus status = scenario.operation(*reporter_over(failing, scenario));
        ASSERT_FALSE(status.ok()) << scenario.what << " failing at " << fail_at;
        EXPECT_EQ(status.error().code, ENOSPC);
        EXPECT_EQ(failing.calls, fail_at + 1) << scenario.what << " failing at " << fail_at;
        EXPECT_EQ(failing.text, reference.text.substr(0, failing.text.size()));
    }
}

class WriteErrors : public ::testing::Test {
  protected:
    // A finished run with a success, a failure with output and a time-limit failure.
    test::RunState finished_state() {
        test::RunState state;
        state.show_output = true;
        count_result(state, tests.named("passes"), TestVerdict::ok(), "said something");
        count_result(state, tests.named("fails"), TestVerdict::failed(), "bad");
        count_result(state, tests.named("slow"), TestVerdict::time_limit_exceeded(), "");
        state.exec_time = 10ms;
        return state;
    }

    Descriptors tests;
};

TEST_F(WriteErrors, EveryOperationStopsAtTheFirstFailedCall) {
    const test::RunState state = finished_state();
    const auto failing_test = tests.named("fails");
    auto ignored_test = tests.ignored("skipped", "why");
    const auto finish = [&](ReportFormatter& r) { return r.run_finish(state).io; };
    const auto listing = [&](ReportFormatter& r) {
        QUARROW_TRY_IO(r.discovery_start());
        QUARROW_TRY_IO(r.test_discovered(failing_test, "test"));
        return r.discovery_finish({1, 0, 0});
    };
    const auto results = [&](ReportFormatter& r) {
        QUARROW_TRY_IO(r.run_start(100, 7));
        QUARROW_TRY_IO(r.test_timeout(failing_test));
        for (int i = 0; i < 86; ++i) {
            QUARROW_TRY_IO(r.test_result(failing_test, TestVerdict::ok(), 60ms, "", state));
        }
        QUARROW_TRY_IO(r.test_result(ignored_test, TestVerdict::ignored(), {}, "", state));
        return r.test_result(failing_test, TestVerdict::failed(), 2s, "", state);
    };
    // Output larger than what an operation holds back goes out in several writes.
    test::RunState large = finished_state();
    large.successes.front().output = std::string(200 * 1024, 'x');
    large.failures.front().output = std::string(70 * 1024, 'y');
    const auto large_finish = [&](ReportFormatter& r) { return r.run_finish(large).io; };
    const Scenario scenarios[] = {
        {"pretty finish", ReportFormat::Pretty, false, finish},
        {"pretty finish with large output", ReportFormat::Pretty, false, large_finish},
        {"terse coloured finish with large output", ReportFormat::Terse, true, large_finish},
        {"pretty coloured finish", ReportFormat::Pretty, true, finish},
        {"terse finish", ReportFormat::Terse, false, finish},
        {"terse coloured finish", ReportFormat::Terse, true, finish},
        {"pretty listing", ReportFormat::Pretty, false, listing},
        {"pretty results", ReportFormat::Pretty, false, results},
        {"pretty coloured results", ReportFormat::Pretty, true, results},
        {"terse coloured results", ReportFormat::Terse, true, results},
    };
    for (const Scenario& scenario : scenarios) {
        check_stops_at_each_failure(scenario);
    }
}

// The pieces of one operation reach the sink as one write and one flush: a failed write leaves
// nothing of the line behind, and the next operation starts afresh.
TEST_F(WriteErrors, AResultLineIsOneWrite) {
    const test::RunState state = finished_state();
    const auto failing_test = tests.named("fails");
    const std::string line =
        "test fails ... \x1b[31mFAILED\x1b(B\x1b[m\x1b[31m <62.000s>\x1b(B\x1b[m\n";
    const auto result = [&](ReportFormatter& r) {
        return r.test_result(failing_test, TestVerdict::failed(), 62s, "", state);
    };
    const Scenario colored{"pretty coloured result", ReportFormat::Pretty, true, result};

    FailingSink reference(SIZE_MAX);
    auto reporter = reporter_over(reference, colored);
    ASSERT_TRUE(result(*reporter).ok());
    EXPECT_EQ(reference.text, line);
    EXPECT_EQ(reference.calls, 2u);  // the write and its flush

    FailingSink failing(0);
    reporter = reporter_over(failing, colored);
    EXPECT_EQ(result(*reporter).error().code, ENOSPC);
    EXPECT_EQ(failing.text, "");
    EXPECT_EQ(failing.calls, 1u);
}

TEST_F(WriteErrors, FinishStillTellsWhetherTheRunFailed) {
    const test::RunState state = finished_state();
    FailingSink failing(0);
    auto reporter = test::make_console_reporter(ReportFormat::Pretty, ConsoleOutput(failing), {});
    const test::FinishOutcome outcome = reporter->run_finish(state);
    EXPECT_FALSE(outcome.io.ok());
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(failing.calls, 1u);
}

}  // namespace
}  // namespace quarrow::testing
