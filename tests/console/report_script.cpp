/*
 * Plays the part of a run loop for a formatter and provides sinks to observe it. A script passes
 * each call on, expects its status to be good and updates the run state that the final report is
 * made from. Call start first, then begin and end for each test, and finish last; tests may
 * overlap between begin and end. The sinks keep the written text and can be told to fail.
 */
#include "report_script.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace quarrow::testing {

test::ConsoleSettings multithreaded(test::ConsoleSettings settings) {
    settings.multithreaded = true;
    return settings;
}

test::ConsoleSettings timed(test::ConsoleSettings settings) {
    // Holding a value is what turns the limits on; the limits themselves are the defaults.
    settings.time_limits = test::TimeLimits{};
    return settings;
}

test::ConsoleSettings with_color(bool use_color, test::ConsoleSettings settings) {
    settings.use_color = use_color;
    return settings;
}

TestDescriptor Descriptors::named(std::string name) {
    TestDescriptor desc;
    // A deque does not move its elements when it grows at the end, so texts handed out earlier
    // stay where they are.
    desc.name = texts_.emplace_back(std::move(name));
    desc.source_path = "tests/console/fixture.cpp";
    desc.start_line = 1;
    desc.start_col = 1;
    return desc;
}

TestDescriptor Descriptors::ignored(std::string name, std::optional<std::string> message) {
    TestDescriptor desc = named(std::move(name));
    desc.ignore = true;
    if (message) {
        desc.ignore_message = texts_.emplace_back(std::move(*message));
    }
    return desc;
}

// Both lists of failures raise the same counter, so failed can be larger than failures.size().
void count_result(test::RunState& state, const TestDescriptor& desc, const TestVerdict& verdict,
                  std::string output) {
    using Kind = TestVerdict::Kind;
    switch (verdict.kind) {
        case Kind::Ok:
            ++state.passed;
            state.successes.push_back({desc, std::move(output)});
            break;
        case Kind::Failed:
            ++state.failed;
            state.failures.push_back({desc, std::move(output)});
            break;
        case Kind::FailedWithMessage:
            ++state.failed;
            // The note follows the output directly, without a newline: "abc" and "why" give
            // "abcnote: why".
            state.failures.push_back({desc, std::move(output) + "note: " + verdict.message});
            break;
        case Kind::Ignored:
            ++state.ignored;
            state.ignored_tests.push_back({desc, std::move(output)});
            break;
        case Kind::TimeLimitExceeded:
            ++state.failed;
            state.time_limit_failures.push_back({desc, std::move(output)});
            break;
    }
}

void ReportScript::start(std::size_t count, std::optional<std::uint64_t> seed) {
    state.total = count;
    EXPECT_TRUE(formatter_->run_start(count, seed).ok());
}

void ReportScript::begin(const TestDescriptor& desc) {
    EXPECT_TRUE(formatter_->test_start(desc).ok());
}

void ReportScript::end(const TestDescriptor& desc, const TestVerdict& verdict, std::string output,
                       std::optional<Duration> exec_time) {
    EXPECT_TRUE(formatter_->test_result(desc, verdict, exec_time, output, state).ok());
    // Counted only after the formatter has seen the result, so during test_result the state covers
    // the earlier tests only. The output is moved here because the formatter needs it first.
    count_result(state, desc, verdict, std::move(output));
}

void ReportScript::run(const TestDescriptor& desc, const TestVerdict& verdict, std::string output,
                       std::optional<Duration> exec_time) {
    begin(desc);
    end(desc, verdict, std::move(output), exec_time);
}

void ReportScript::timeout(const TestDescriptor& desc) {
    EXPECT_TRUE(formatter_->test_timeout(desc).ok());
}

bool ReportScript::finish(Duration exec_time) {
    state.exec_time = exec_time;
    const test::FinishOutcome outcome = formatter_->run_finish(state);
    EXPECT_TRUE(outcome.io.ok());
    return outcome.success;
}

test::IoStatus EventSink::write(std::string_view bytes) {
    text.append(bytes);
    if (events != nullptr) {
        events->push_back("write:" + std::string(bytes));
    }
    return {};
}

test::IoStatus EventSink::flush() {
    // The flush is recorded even when it is about to fail.
    if (events != nullptr) {
        events->push_back("flush");
    }
    if (flush_fails) {
        return test::IoError{EIO};
    }
    return {};
}

test::IoStatus FailingSink::call() {
    // The old count is compared: with fail_at 2, calls 0 and 1 succeed and the third fails. With
    // 0, the first one fails.
    return calls++ < fail_at_ ? test::IoStatus{} : test::IoStatus{test::IoError{ENOSPC}};
}

test::IoStatus FailingSink::write(std::string_view bytes) {
    test::IoStatus status = call();
    if (status) {
        text.append(bytes);
    }
    return status;
}

test::IoStatus FailingSink::flush() {
    return call();
}

}  // namespace quarrow::testing
