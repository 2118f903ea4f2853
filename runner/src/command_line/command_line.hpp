// The runner's command line: the option table, parsing into RunOptions, and the help text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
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
    friend bool operator==(const RunOptions&, const RunOptions&) = default;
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
// `--logfile` warning, nothing else; help that cannot be written is Rejected ("io error when
// printing help: ..."). The fatal stops of the time-limit and shuffle-seed variables end the
// process with status 101.
ParseOutcome parse_command_line(const std::vector<std::string>& arguments,
                                const EnvironmentLookup& environment = process_environment);

// The complete help output for the program name, ending with one line end.
std::string help_text(std::string_view program);

// The number rule: an optional "+" and decimal digits that fit in 64 bits; otherwise the reason
// ("cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type").
std::variant<std::uint64_t, std::string> parse_number(std::string_view text);

// The message for the first argument after the program name that is not valid UTF-8, naming its
// position with the program name as argument 0 ("argument 2 is not valid UTF-8"); nothing when
// all are valid.
std::optional<std::string> check_arguments_utf8(const std::vector<std::string>& args);

// The declarative option table from which both parsing and the help text come.

enum class ValueKind { Flag, Required };
enum class Occurrence { AtMostOnce, Repeatable };

struct OptionDeclaration {
    std::string_view short_name;   // empty or exactly one character
    std::string_view long_name;    // empty or at least two characters
    std::string_view hint;         // shown after the option in the help; empty for flags
    std::string_view description;  // may hold several lines; the help layout reflows it
    ValueKind value_kind = ValueKind::Flag;
    Occurrence occurrence = Occurrence::AtMostOnce;
    bool listed = true;  // shown in the help text

    // The long name when there is one, else the short name.
    std::string_view primary_name() const { return long_name.empty() ? short_name : long_name; }
};

// An ordered, checked list of declarations. A declaration that breaks a naming invariant is a
// programming error of the runner: the constructor writes the message to standard error and
// aborts the program.
class OptionTable {
  public:
    explicit OptionTable(std::vector<OptionDeclaration> declarations);

    const std::vector<OptionDeclaration>& declarations() const { return declarations_; }

    // The declaration whose short or long name is exactly `name`; nothing when none is.
    std::optional<std::size_t> find(std::string_view name) const;

    // The index of a declared option. Asking for an undeclared name is a programming error of
    // the runner: "No option '{name}' defined" goes to standard error and the program aborts.
    std::size_t index_of(std::string_view name) const;

  private:
    std::vector<OptionDeclaration> declarations_;
};

// The runner's options, in the order of the help listing.
const OptionTable& runner_options();

// What the arguments after the program name said, before any value is interpreted.
class OptionMatches {
  public:
    explicit OptionMatches(const OptionTable& table)
        : table_(&table), values_(table.declarations().size()) {}

    // True if and only if the option (named by its primary or short name) was given.
    bool given(std::string_view name) const { return !values_of(name).empty(); }
    // The option's values in command-line order; a flag has one empty value per use.
    const std::vector<std::string>& values_of(std::string_view name) const {
        return values_[table_->index_of(name)];
    }
    // The first value of a given option; nothing when it was not given.
    std::optional<std::string> value_of(std::string_view name) const;

    // Free arguments, in command-line order.
    const std::vector<std::string>& free_arguments() const { return free_; }

    void add(std::size_t option, std::string value) { values_[option].push_back(std::move(value)); }
    void add_free(std::string argument) { free_.push_back(std::move(argument)); }
    std::size_t uses(std::size_t option) const { return values_[option].size(); }

  private:
    const OptionTable* table_;
    std::vector<std::vector<std::string>> values_;
    std::vector<std::string> free_;
};

// Reads the arguments that follow the program name against the table: the matches, or the
// message of the first tokenising error, or of the first option used more often than allowed.
std::variant<OptionMatches, std::string> match_arguments(const OptionTable& table,
                                                         std::span<const std::string> arguments);

// The option rows of the help text, one per listed option, each ending with a line end.
std::string render_option_rows(const OptionTable& table);

}  // namespace quarrow::test
