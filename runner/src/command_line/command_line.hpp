// The runner's command line: the option table, parsing into RunOptions, and the help text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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
};

// Outcomes of parsing: run with the settings, help already shown, or rejected with a message.
struct ParseRun {
    RunOptions options;
};
struct ParseHelpShown {};
struct ParseRejected {
    std::string message;
};
using ParseOutcome = std::variant<ParseRun, ParseHelpShown, ParseRejected>;

// Reads an environment variable: its raw bytes, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
std::optional<std::string> process_environment(std::string_view name);

// The environment variables the runner reads.
namespace env {
inline constexpr std::string_view experimental = "QUARROW_EXPERIMENTAL";
inline constexpr std::string_view no_capture = "QUARROW_TEST_NOCAPTURE";
inline constexpr std::string_view shuffle = "QUARROW_TEST_SHUFFLE";
inline constexpr std::string_view shuffle_seed = "QUARROW_TEST_SHUFFLE_SEED";
inline constexpr std::string_view time_unit = "QUARROW_TEST_TIME_UNIT";
inline constexpr std::string_view time_integration = "QUARROW_TEST_TIME_INTEGRATION";
inline constexpr std::string_view time_doc = "QUARROW_TEST_TIME_DOC";
inline constexpr std::string_view test_threads = "QUARROW_TEST_THREADS";
inline constexpr std::string_view min_stack = "QUARROW_MIN_STACK";
inline constexpr std::string_view backtrace = "QUARROW_BACKTRACE";
}  // namespace env

// Parses the arguments (program name first). Writes the help text for HelpShown and the
// `--logfile` warning, nothing else; the fatal stops of the time-limit and shuffle-seed variables
// end the process with status 101.
ParseOutcome parse_command_line(const std::vector<std::string>& arguments,
                                const EnvironmentLookup& environment = process_environment);

// The complete help output for the program name, ending with one line end.
std::string help_text(std::string_view program);

// The number rule: an optional "+" and decimal digits that fit in 64 bits; otherwise the reason
// ("cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type").
std::variant<std::uint64_t, std::string> parse_number(std::string_view text);

}  // namespace quarrow::test
