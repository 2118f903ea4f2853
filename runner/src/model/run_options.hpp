// The run settings: one plain record filled once from the command line and the environment, then
// only read, and the time limits it may carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/duration_format.hpp"
#include "quarrow/test/descriptor.hpp"

namespace quarrow::test {

enum class IgnoredMode { Exclude, Include, Only };
enum class ColorMode { Auto, Always, Never };
enum class ReportFormat { Pretty, Terse, Json, Junit };

// Warn and critical levels of a test's execution time; warn is never above critical.
struct DurationLimits {
    Duration warn;
    Duration critical;
    friend bool operator==(const DurationLimits&, const DurationLimits&) = default;
};

struct TimeLimits {
    bool ensure_time = false;  // exceeding the critical limit fails the test
    DurationLimits unit{from_millis(50), from_millis(100)};
    DurationLimits integration{from_millis(500), from_millis(1000)};
    DurationLimits doc{from_millis(500), from_millis(1000)};
    friend bool operator==(const TimeLimits&, const TimeLimits&) = default;
};

// The limits that apply to a test of the given type; unknown tests get 60 s and 120 s.
DurationLimits limits_for(const TimeLimits& limits, TestType type);

// The run settings, filled once from the command line and the environment, then only read.
struct RunOptions {
    std::vector<std::string> filters;
    bool exact = false;
    std::vector<std::string> skip;
    IgnoredMode ignored = IgnoredMode::Exclude;
    bool list = false;
    bool bench = false;
    bool run_tests = true;
    bool force_run_in_process = false;
    bool exclude_should_panic = false;
    bool fail_fast = false;
    std::optional<std::string> logfile;
    bool no_capture = false;
    bool show_output = false;
    std::optional<std::uint64_t> test_threads;  // never 0
    ColorMode color = ColorMode::Auto;
    ReportFormat format = ReportFormat::Pretty;
    std::optional<TimeLimits> time_limits;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

}  // namespace quarrow::test
