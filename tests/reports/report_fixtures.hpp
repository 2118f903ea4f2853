// Hand-made descriptors, run states and sinks for driving the reporters call by call.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/io.hpp"
#include "quarrow/test/descriptor.hpp"
#include "run_control/run_control.hpp"

namespace quarrow::testing {

using test::Duration;
using test::RunState;
using test::TestDescriptor;
using test::TestType;
using test::TestVerdict;

inline TestDescriptor named(std::string_view name, TestType type = TestType::Integration) {
    TestDescriptor desc;
    desc.name = name;
    desc.source_path = "crates\\service\\tests\\scheduler_tests.cpp";
    desc.test_type = type;
    return desc;
}

// The three tests of the scheduler suite, as registered, with their source positions.
inline TestDescriptor backoff_test() {
    TestDescriptor desc = named("scheduler_backoff_grows_delay_with_caps");
    desc.start_line = 9;
    desc.start_col = 4;
    desc.end_line = 9;
    desc.end_col = 43;
    return desc;
}

inline TestDescriptor runtime_test() {
    TestDescriptor desc = named("scheduler_tests_adapts_interval_and_runtime_exposes_sync_health");
    desc.start_line = 35;
    desc.start_col = 4;
    desc.end_line = 35;
    desc.end_col = 67;
    return desc;
}

inline TestDescriptor stale_test() {
    TestDescriptor desc = named("sync_status_policy_only_marks_stale_after_12_hours");
    desc.start_line = 22;
    desc.start_col = 4;
    desc.end_line = 22;
    desc.end_col = 54;
    return desc;
}

// Counts a handled result the way the run loop does after test_result.
inline void count(RunState& state, const TestVerdict& verdict) {
    switch (verdict.kind) {
        case TestVerdict::Kind::Ok:
            ++state.passed;
            break;
        case TestVerdict::Kind::Ignored:
            ++state.ignored;
            break;
        case TestVerdict::Kind::Failed:
        case TestVerdict::Kind::FailedWithMessage:
        case TestVerdict::Kind::TimeLimitExceeded:
            ++state.failed;
            break;
    }
}

// Takes the first `budget` writes, then fails every later one with EPIPE.
class FailingSink final : public test::ByteSink {
  public:
    explicit FailingSink(int budget) : budget_(budget) {}
    test::IoStatus write(std::string_view bytes) override {
        if (budget_ == 0) {
            return test::IoError{EPIPE};
        }
        --budget_;
        text.append(bytes);
        return {};
    }
    test::IoStatus flush() override { return {}; }
    std::string text;

  private:
    int budget_;
};

// Counts the writes it is handed, to check that each record goes out whole.
class RecordingSink final : public test::ByteSink {
  public:
    test::IoStatus write(std::string_view bytes) override {
        writes.emplace_back(bytes);
        return {};
    }
    test::IoStatus flush() override { return {}; }
    std::vector<std::string> writes;
};

// One handled test of a scripted run.
struct ScriptedResult {
    TestDescriptor desc;
    TestVerdict verdict;
    std::optional<Duration> exec_time;
    std::string output;
};

// A run as the sequential run loop drives a formatter.
struct Script {
    std::vector<ScriptedResult> results;
    bool show_output = false;
    std::optional<std::uint64_t> shuffle_seed;
    std::size_t filtered_out = 0;
    std::optional<Duration> exec_time;
};

// Plays the script against the formatter, stopping at the first failed call, and gives back the
// outcome of run_finish (or the failed call's status with success false).
inline test::FinishOutcome play(test::ReportFormatter& formatter, const Script& script) {
    RunState state;
    state.show_output = script.show_output;
    state.filtered_out = script.filtered_out;
    state.total = script.results.size();
    if (test::IoStatus s = formatter.run_start(state.total, script.shuffle_seed); !s) {
        return {s, false};
    }
    for (const ScriptedResult& r : script.results) {
        if (test::IoStatus s = formatter.test_start(r.desc); !s) {
            return {s, false};
        }
        if (test::IoStatus s =
                formatter.test_result(r.desc, r.verdict, r.exec_time, r.output, state);
            !s) {
            return {s, false};
        }
        count(state, r.verdict);
    }
    state.exec_time = script.exec_time;
    return formatter.run_finish(state);
}

// The default run of the suite: the three tests pass in registry order.
inline Script default_run() {
    Script script;
    for (const TestDescriptor& desc : {backoff_test(), runtime_test(), stale_test()}) {
        script.results.push_back({desc, TestVerdict::ok(), std::nullopt, ""});
    }
    return script;
}

inline TestDescriptor ignored_named(std::string_view name,
                                    std::optional<std::string_view> message) {
    TestDescriptor desc = named(name);
    desc.ignore = true;
    desc.ignore_message = message;
    return desc;
}

// One test of each verdict, with times, some with output.
inline Script every_verdict() {
    Script script;
    script.results = {
        {backoff_test(), TestVerdict::ok(), std::chrono::milliseconds(500), ""},
        {named("passes_noisily"), TestVerdict::ok(), std::chrono::milliseconds(250), "hello\n"},
        {named("fails_plainly"), TestVerdict::failed(), std::chrono::milliseconds(1500),
         "thread 'fails_plainly' panicked\nassertion\n"},
        {named("fails_with_message"),
         TestVerdict::failed_with("test did not panic as expected at x.cpp:1:2"),
         std::chrono::seconds(2), "partial"},
        {named("fails_with_message_quietly"), TestVerdict::failed_with("boom"), Duration(0), ""},
        {ignored_named("ignored_with_reason", "needs a network"), TestVerdict::ignored(),
         std::nullopt, ""},
        {ignored_named("ignored_plainly", std::nullopt), TestVerdict::ignored(), std::nullopt, ""},
        {named("runs_too_long"), TestVerdict::time_limit_exceeded(), std::chrono::seconds(61),
         "tick\n"},
    };
    script.filtered_out = 1;
    script.exec_time = std::chrono::milliseconds(65250);
    return script;
}

}  // namespace quarrow::testing
