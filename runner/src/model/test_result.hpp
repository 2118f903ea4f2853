// A test on its way through a run: selected, then completed with a verdict.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "internal/duration_format.hpp"
#include "model/output_bytes.hpp"
#include "quarrow/test/descriptor.hpp"

namespace quarrow::test {

// The outcome of one test.
struct TestVerdict {
    enum class Kind { Ok, Failed, FailedWithMessage, Ignored, TimeLimitExceeded };
    Kind kind = Kind::Ok;
    std::string message;  // only for FailedWithMessage

    static TestVerdict ok() { return {Kind::Ok, {}}; }
    static TestVerdict failed() { return {Kind::Failed, {}}; }
    static TestVerdict failed_with(std::string text) {
        return {Kind::FailedWithMessage, std::move(text)};
    }
    static TestVerdict ignored() { return {Kind::Ignored, {}}; }
    static TestVerdict time_limit_exceeded() { return {Kind::TimeLimitExceeded, {}}; }
    friend bool operator==(const TestVerdict&, const TestVerdict&) = default;
};

// A selected test: a copy of its registry descriptor and its sequence number in selection order.
struct SelectedTest {
    std::size_t seq = 0;
    TestDescriptor desc;
};

// What a test's worker sends back to the run loop.
struct TestCompletion {
    std::size_t seq = 0;
    TestDescriptor desc;
    TestVerdict verdict;
    std::optional<Duration> exec_time;  // exactly when time limits are set and the test ran
    OutputBytes output;                 // captured bytes; empty when capture is off
};

// A handled test and what it printed.
struct TestOutput {
    TestDescriptor desc;
    OutputBytes output;
};

}  // namespace quarrow::test
