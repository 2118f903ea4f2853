// The runner's command line: the option table, parsing into RunOptions, and the help text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/environment.hpp"
#include "model/run_options.hpp"
#include "quarrow/test/source_location.hpp"

namespace quarrow::test {

// Outcomes of parsing: run with the settings, help already shown, rejected with a message (a
// usage error), or stopped by a malformed environment variable (a failure of the runner, which
// the caller reports as failing at `location` and ends the process with).
struct ParseRun {
    RunOptions options;
};
struct ParseHelpShown {};
struct ParseRejected {
    std::string message;
};
struct ParseFatal {
    std::string message;
    SourceLocation location;
};
using ParseOutcome = std::variant<ParseRun, ParseHelpShown, ParseRejected, ParseFatal>;

// Parses the arguments (program name first). Writes the help text for HelpShown and the
// `--logfile` warning, nothing else; help that cannot be written is Rejected ("io error when
// printing help: ..."). A malformed time-limit or shuffle-seed variable is Fatal.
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

// What the command line says beyond the fields of RunOptions that an option sets directly: the
// choices that are interpreted, with each other and with the environment, into RunOptions.
struct CommandLineChoices {
    bool help = false;
    std::optional<std::string> unstable;  // the value of -Z
    bool test = false;
    bool include_ignored = false;
    bool ignored_only = false;
    bool quiet = false;
    bool report_time = false;
    bool ensure_time = false;
    std::optional<std::string> test_threads;
    std::optional<std::string> color;
    std::optional<std::string> format;
    std::optional<std::string> shuffle_seed;
};

// Where a given option leaves its meaning, as Clara binds an option to the field it sets: a
// field of RunOptions or of CommandLineChoices. A flag's target is a bool, set when the flag is
// given; a value's target keeps its first value, or for a repeatable option every value in
// command-line order. No target: the option has no meaning of its own (none in the runner's
// table).
using OptionTarget =
    std::variant<std::monostate, bool RunOptions::*, std::optional<std::string> RunOptions::*,
                 std::vector<std::string> RunOptions::*, bool CommandLineChoices::*,
                 std::optional<std::string> CommandLineChoices::*>;

struct OptionDeclaration {
    std::string_view short_name;   // empty or exactly one character
    std::string_view long_name;    // empty or at least two characters
    std::string_view hint;         // shown after the option in the help; empty for flags
    std::string_view description;  // may hold several lines; the help layout reflows it
    ValueKind value_kind = ValueKind::Flag;
    Occurrence occurrence = Occurrence::AtMostOnce;
    bool listed = true;  // shown in the help text
    OptionTarget target{};
    // Accepted only when `-Z unstable-options` opened the experimental gate.
    bool experimental = false;

    // The long name when there is one, else the short name.
    std::string_view primary_name() const { return long_name.empty() ? short_name : long_name; }
};

// An ordered, checked list of declarations. A declaration that breaks a naming invariant, or
// whose target does not fit its value kind and occurrence, is a programming error of the runner:
// the constructor writes the message to standard error and aborts the program.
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
    explicit OptionMatches(const OptionTable& table) : values_(table.declarations().size()) {}

    // Free arguments, in command-line order.
    const std::vector<std::string>& free_arguments() const { return free_; }

    void add(std::size_t option, std::string value) { values_[option].push_back(std::move(value)); }
    void add_free(std::string argument) { free_.push_back(std::move(argument)); }
    std::size_t uses(std::size_t option) const { return values_[option].size(); }
    // The values of the option at `option` in the table, in command-line order.
    const std::vector<std::string>& values_at(std::size_t option) const { return values_[option]; }

  private:
    std::vector<std::vector<std::string>> values_;
    std::vector<std::string> free_;
};

// Reads the arguments that follow the program name against the table: the matches, or the
// message of the first tokenising error, or of the first option used more often than allowed.
std::variant<OptionMatches, std::string> match_arguments(const OptionTable& table,
                                                         std::span<const std::string> arguments);

// The command line as the targets of the given options leave it.
struct BoundCommandLine {
    RunOptions options;
    CommandLineChoices choices;
};
BoundCommandLine bind_matches(const OptionTable& table, const OptionMatches& matches);

// The option rows of the help text, one per listed option, each ending with a line end.
std::string render_option_rows(const OptionTable& table);

}  // namespace quarrow::test
