// Judging a test: its failure expectation against how the body ended, then the time check.
#include "execution/execution.hpp"
#include "model/run_options.hpp"
#include "quarrow/test/check.hpp"

namespace quarrow::test {

namespace {

// " at {path}:{line}:{col}", or nothing without a path.
std::string location_suffix(const TestDescriptor& desc) {
    if (desc.source_path.empty()) {
        return {};
    }
    return " at " + std::string(desc.source_path) + ":" + std::to_string(desc.start_line) + ":" +
           std::to_string(desc.start_col);
}

// Cases that end in break share the check at the bottom, where a completed body fails and a panic
// of whatever kind passes.
TestVerdict verdict_of_expectation(const TestDescriptor& desc, const BodyOutcome& outcome) {
    const bool completed = outcome.kind == BodyOutcome::Kind::Completed;
    switch (desc.should_panic.kind) {
        case ShouldPanic::Kind::No:
            return completed ? TestVerdict::ok() : TestVerdict::failed();
        case ShouldPanic::Kind::Yes:
            break;
        case ShouldPanic::Kind::YesWithMessage: {
            // Without a panic there is no message to compare, so the shared check reports the
            // missing panic.
            if (completed) {
                break;
            }
            const std::string_view expected = desc.should_panic.expected;
            // A panic that carried no text cannot match, even when the expected substring is
            // empty; the report names its type instead.
            if (!outcome.text) {
                return TestVerdict::failed_with(
                    "expected panic with string value,\n found non-string value: `" +
                    outcome.type_name +
                    "`\n     expected substring: " + detail::quote_text(expected));
            }
            // The search is case-sensitive: `out of range` accepts `index out of range: 7`, and an
            // empty expectation accepts every text.
            if (outcome.text->find(expected) != std::string::npos) {
                return TestVerdict::ok();
            }
            return TestVerdict::failed_with(
                "panic did not contain expected string\n      panic message: " +
                detail::quote_text(*outcome.text) +
                "\n expected substring: " + detail::quote_text(expected));
        }
    }
    if (completed) {
        return TestVerdict::failed_with("test did not panic as expected" + location_suffix(desc));
    }
    return TestVerdict::ok();
}

}  // namespace

TestVerdict judge_outcome(const TestDescriptor& desc, const BodyOutcome& outcome,
                          const std::optional<Duration>& exec_time,
                          const std::optional<TimeLimits>& time_limits) {
    TestVerdict verdict = verdict_of_expectation(desc, outcome);
    // Time is judged only for a test that would otherwise pass, so a failure keeps its own verdict
    // and message. Reaching the limit counts as exceeding it: with a critical limit of 100 ms, 100
    // ms fails and 99 ms passes.
    if (verdict.kind == TestVerdict::Kind::Ok && time_limits && time_limits->ensure_time &&
        exec_time && *exec_time >= limits_for(*time_limits, desc.test_type).critical) {
        return TestVerdict::time_limit_exceeded();
    }
    return verdict;
}

}  // namespace quarrow::test
