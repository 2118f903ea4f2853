/*
 * Turns the argument list and the environment into a run, a shown help text, a rejection or a
 * fatal stop. Arguments are matched against the option table, bound to fields and then interpreted
 * step by step, with variables filling in for or adding to options. Usage errors travel as strings
 * and malformed variables as ParseFatal, and the two stay apart up to the returned outcome.
 * Whether experimental features are allowed is settled first, since later steps depend on it.
 */
#include <string>
#include <utility>

#include "command_line/command_line.hpp"
#include "internal/io.hpp"
#include "internal/utf8.hpp"

namespace quarrow::test {

namespace {

// The variable's value when it is set and valid text; a value that is not valid UTF-8 counts as
// not set.
std::optional<std::string> read_text(const EnvironmentLookup& environment, std::string_view name) {
    std::optional<std::string> value = environment(name);
    if (!value || !is_valid_utf8(*value)) {
        return std::nullopt;
    }
    return value;
}

// A switch variable is on when set to anything but "0", an empty value included.
bool read_switch(const EnvironmentLookup& environment, std::string_view name) {
    const std::optional<std::string> value = read_text(environment, name);
    return value && *value != "0";
}

// The message names the option by its long name alone, so an experimental option needs one to be
// recognisable here.
std::string nightly_only(const OptionDeclaration& declaration) {
    const std::string_view what = declaration.value_kind == ValueKind::Flag ? "flag" : "option";
    return "The \"" + std::string(declaration.long_name) + "\" " + std::string(what) +
           " is only accepted on the nightly compiler with -Z unstable-options";
}

// Why interpretation stopped: a usage error (the message), or a malformed variable.
using Stop = std::variant<std::string, ParseFatal>;
using Error = std::optional<Stop>;

// Reads a threshold variable ("WARN,CRITICAL" in milliseconds). A malformed value is a fatal
// stop, not a user error: the run ends at once.
std::variant<DurationLimits, ParseFatal> read_threshold(const EnvironmentLookup& environment,
                                                        std::string_view name,
                                                        DurationLimits fallback) {
    const std::optional<std::string> value = read_text(environment, name);
    if (!value) {
        return fallback;
    }
    // Only the first comma splits: "500,2000" gives 500 and 2000, while "1,2,3" leaves "2,3" as
    // the second part, which parse_number refuses.
    const std::size_t comma = value->find(',');
    if (comma == std::string::npos) {
        return ParseFatal{"Duration variable " + std::string(name) +
                              " expected to have 2 numbers separated by comma, but got " + *value,
                          QUARROW_HERE()};
    }
    // The parts are views into value, which lives until the function returns.
    const std::string_view text = *value;
    std::uint64_t millis[2] = {};
    const std::string_view parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    for (int i = 0; i < 2; ++i) {
        // Spaces are not trimmed, so "500, 2000" stops at " 2000".
        const auto number = parse_number(parts[i]);
        if (!std::holds_alternative<std::uint64_t>(number)) {
            return ParseFatal{"Duration value in variable " + std::string(name) +
                                  " is expected to be a number, but got " + std::string(parts[i]),
                              QUARROW_HERE()};
        }
        millis[i] = std::get<std::uint64_t>(number);
    }
    // Equal times are allowed; only a warn time above the critical one stops the run.
    if (millis[0] > millis[1]) {
        return ParseFatal{"Test execution warn time should be less or equal to the critical time",
                          QUARROW_HERE()};
    }
    return DurationLimits{from_millis(millis[0]), from_millis(millis[1])};
}

std::variant<TimeLimits, ParseFatal> read_time_limits(const EnvironmentLookup& environment,
                                                      bool ensure_time) {
    TimeLimits limits;
    limits.ensure_time = ensure_time;
    // Each variable replaces its own pair of limits, and the limits already in the struct serve as
    // the fallback when it is not set. The first malformed variable ends the loop, and the limits
    // read so far are dropped.
    for (const auto& [name, field] : {std::pair{env::time_unit, &TimeLimits::unit},
                                      std::pair{env::time_integration, &TimeLimits::integration},
                                      std::pair{env::time_doc, &TimeLimits::doc}}) {
        auto read = read_threshold(environment, name, limits.*field);
        if (auto* fatal = std::get_if<ParseFatal>(&read)) {
            return std::move(*fatal);
        }
        limits.*field = std::get<DurationLimits>(read);
    }
    return limits;
}

// The seed variable; a value that is set but not a number is a fatal stop.
std::variant<std::optional<std::uint64_t>, ParseFatal> read_seed_variable(
    const EnvironmentLookup& environment) {
    const std::optional<std::string> value = read_text(environment, env::shuffle_seed);
    if (!value) {
        // An unset variable is a success without a seed, distinct from the ParseFatal alternative.
        return std::optional<std::uint64_t>{};
    }
    const auto number = parse_number(*value);
    if (!std::holds_alternative<std::uint64_t>(number)) {
        return ParseFatal{
            std::string(env::shuffle_seed) + " is `" + *value + "`, should be a number.",
            QUARROW_HERE()};
    }
    return std::optional<std::uint64_t>{std::get<std::uint64_t>(number)};
}

// Interprets the bound command line in a fixed order; the first stop ends the interpretation.
class OptionInterpreter {
  public:
    // Table, matches and environment are held by reference and must outlive the interpreter; the
    // bound values are moved in and changed in place.
    OptionInterpreter(const OptionTable& table, const OptionMatches& matches,
                      BoundCommandLine bound, const EnvironmentLookup& environment)
        : table_(table),
          matches_(matches),
          environment_(environment),
          options_(std::move(bound.options)),
          choices_(std::move(bound.choices)) {
        // Arguments that belong to no option become the test name filters.
        options_.filters = matches.free_arguments();
    }

    // Moves the options out at the end, so it can be called once per interpreter.
    std::variant<RunOptions, Stop> interpret() {
        // The order matters in two ways. The gate step must come first because
        // experimental_options, shuffle, shuffle_seed and format read gate_open_. And with several
        // mistakes on one command line, the earliest step decides which one is reported.
        for (const auto step :
             {&OptionInterpreter::experimental_gate, &OptionInterpreter::experimental_options,
              &OptionInterpreter::time_limits, &OptionInterpreter::shuffle,
              &OptionInterpreter::shuffle_seed, &OptionInterpreter::run_tests,
              &OptionInterpreter::ignored_mode, &OptionInterpreter::capture,
              &OptionInterpreter::test_threads, &OptionInterpreter::color,
              &OptionInterpreter::format}) {
            if (Error error = (this->*step)()) {
                return std::move(*error);
            }
        }
        return std::move(options_);
    }

  private:
    // Without -Z the gate stays closed and that is no error. With -Z, both the variable and the
    // exact value "unstable-options" are needed to open it.
    Error experimental_gate() {
        const std::optional<std::string>& value = choices_.unstable;
        if (!value) {
            return std::nullopt;
        }
        // Being set is enough here: unlike with read_switch, the value "0" counts too.
        if (!read_text(environment_, env::experimental)) {
            return "the option `Z` is only accepted on the nightly compiler";
        }
        if (*value != "unstable-options") {
            return "Unrecognized option to `Z`";
        }
        gate_open_ = true;
        return std::nullopt;
    }

    // Behind a closed gate, the first experimental option given in table order is refused.
    Error experimental_options() {
        if (gate_open_) {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < table_.declarations().size(); ++i) {
            const OptionDeclaration& declaration = table_.declarations()[i];
            // Uses are counted in the matches, not read from the bound fields, so this works alike
            // for flags and options with values.
            if (declaration.experimental && matches_.uses(i) != 0) {
                return nightly_only(declaration);
            }
        }
        return std::nullopt;
    }

    // The threshold variables are read only when one of the two options asks for times, so a
    // malformed one does not stop other runs. Either option fills time_limits; ensure_time inside
    // it tells them apart.
    Error time_limits() {
        if (choices_.report_time || choices_.ensure_time) {
            auto limits = read_time_limits(environment_, choices_.ensure_time);
            if (auto* fatal = std::get_if<ParseFatal>(&limits)) {
                return std::move(*fatal);
            }
            options_.time_limits = std::get<TimeLimits>(limits);
        }
        return std::nullopt;
    }

    // Only an open gate gets here with --shuffle given; the variable is read behind it alone.
    Error shuffle() {
        // The variable can switch shuffling on but not off: with --shuffle given it is not read,
        // and "0" does not undo the flag.
        if (gate_open_) {
            options_.shuffle = options_.shuffle || read_switch(environment_, env::shuffle);
        }
        return std::nullopt;
    }

    // A seed on the command line wins over the variable, which is then not read at all, so a
    // malformed variable goes unnoticed. The same bad text is a usage error as an argument but a
    // fatal stop as a variable.
    Error shuffle_seed() {
        // A --shuffle-seed behind a closed gate was already refused by experimental_options, so
        // here there is only the variable to ignore.
        if (!gate_open_) {
            return std::nullopt;
        }
        const std::optional<std::string>& value = choices_.shuffle_seed;
        if (!value) {
            auto seed = read_seed_variable(environment_);
            if (auto* fatal = std::get_if<ParseFatal>(&seed)) {
                return std::move(*fatal);
            }
            options_.shuffle_seed = std::get<std::optional<std::uint64_t>>(seed);
            return std::nullopt;
        }
        const auto number = parse_number(*value);
        if (const auto* reason = std::get_if<std::string>(&number)) {
            return "argument for --shuffle-seed must be a number (error: " + *reason + ")";
        }
        options_.shuffle_seed = std::get<std::uint64_t>(number);
        return std::nullopt;
    }

    Error run_tests() {
        // Tests run unless --bench is given alone: no flag gives true, --bench gives false, and
        // --bench with --test gives true, so both kinds are selected.
        options_.run_tests = !options_.bench || choices_.test;
        return std::nullopt;
    }

    Error ignored_mode() {
        const bool include = choices_.include_ignored;
        const bool only = choices_.ignored_only;
        // Checked before the choice below, where include would otherwise win silently.
        if (include && only) {
            return "the options --include-ignored and --ignored are mutually exclusive";
        }
        options_.ignored = include ? IgnoredMode::Include
                           : only  ? IgnoredMode::Only
                                   : IgnoredMode::Exclude;
        return std::nullopt;
    }

    Error capture() {
        // No gate is needed for this variable. As with shuffling, it can only add to the flag: "0"
        // leaves --no-capture in force.
        options_.no_capture = options_.no_capture || read_switch(environment_, env::no_capture);
        return std::nullopt;
    }

    // Without the option the field keeps its default. Zero is a valid number for parse_number, so
    // it needs a refusal of its own.
    Error test_threads() {
        const std::optional<std::string>& value = choices_.test_threads;
        if (!value) {
            return std::nullopt;
        }
        const auto number = parse_number(*value);
        if (const auto* reason = std::get_if<std::string>(&number)) {
            return "argument for --test-threads must be a number > 0 (error: " + *reason + ")";
        }
        if (std::get<std::uint64_t>(number) == 0) {
            return "argument for --test-threads must not be 0";
        }
        options_.test_threads = std::get<std::uint64_t>(number);
        return std::nullopt;
    }

    // A missing option and "auto" mean the same. Values are compared exactly, so "Always" is
    // refused.
    Error color() {
        const std::optional<std::string>& value = choices_.color;
        if (!value || *value == "auto") {
            options_.color = ColorMode::Auto;
        } else if (*value == "always") {
            options_.color = ColorMode::Always;
        } else if (*value == "never") {
            options_.color = ColorMode::Never;
        } else {
            return "argument for --color must be auto, always, or never (was " + *value + ")";
        }
        return std::nullopt;
    }

    // An explicit --format beats --quiet, which only picks the default: --quiet --format=pretty
    // gives Pretty.
    Error format() {
        const std::optional<std::string>& value = choices_.format;
        if (!value) {
            options_.format = choices_.quiet ? ReportFormat::Terse : ReportFormat::Pretty;
        } else if (*value == "pretty") {
            options_.format = ReportFormat::Pretty;
        } else if (*value == "terse") {
            options_.format = ReportFormat::Terse;
        } else if (*value == "json" || *value == "junit") {
            // The option itself is open to everyone and only these two values are experimental, so
            // experimental_options cannot catch them and the gate is tested here.
            if (!gate_open_) {
                return "The \"" + *value +
                       "\" format is only accepted on the nightly compiler with -Z "
                       "unstable-options";
            }
            options_.format = *value == "json" ? ReportFormat::Json : ReportFormat::Junit;
        } else {
            return "argument for --format must be pretty, terse, json or junit (was " + *value +
                   ")";
        }
        return std::nullopt;
    }

    const OptionTable& table_;
    const OptionMatches& matches_;
    const EnvironmentLookup& environment_;
    // Set by experimental_gate and only read by the later steps.
    bool gate_open_ = false;
    RunOptions options_;
    CommandLineChoices choices_;
};

}  // namespace

// The first argument is taken as the program name, used only in the help text, and the rest is
// matched. An empty list is accepted and parsed as if no options were given.
ParseOutcome parse_command_line(const std::vector<std::string>& arguments,
                                const EnvironmentLookup& environment) {
    const std::string_view program = arguments.empty() ? std::string_view{} : arguments.front();
    const std::span<const std::string> rest =
        arguments.empty() ? std::span<const std::string>{}
                          : std::span<const std::string>(arguments).subspan(1);

    const OptionTable& table = runner_options();
    // Matching errors are reported before help is considered, so a command line that does not
    // match is rejected even when it contains --help.
    auto matched = match_arguments(table, rest);
    if (auto* error = std::get_if<std::string>(&matched)) {
        return ParseRejected{std::move(*error)};
    }
    // A reference into matched, which therefore has to stay alive until interpretation is over.
    const OptionMatches& matches = std::get<OptionMatches>(matched);

    BoundCommandLine bound = bind_matches(table, matches);

    // Help comes before interpretation, so --help with a bad --color value still shows the help.
    // It also has to be tested before bound is moved into the interpreter.
    if (bound.choices.help) {
        if (const IoStatus written = standard_output().write(help_text(program)); !written) {
            // Help that never reached the reader must not end the process as a success.
            return ParseRejected{"io error when printing help: " + written.error().describe()};
        }
        return ParseHelpShown{};
    }

    auto interpreted = OptionInterpreter(table, matches, std::move(bound), environment).interpret();
    if (auto* stop = std::get_if<Stop>(&interpreted)) {
        // The fatal case is passed on as its own outcome and not folded into ParseRejected, so the
        // caller can tell the two apart.
        if (auto* fatal = std::get_if<ParseFatal>(stop)) {
            return std::move(*fatal);
        }
        return ParseRejected{std::get<std::string>(std::move(*stop))};
    }
    RunOptions& options = std::get<RunOptions>(interpreted);
    // Reached only when interpretation succeeded, so a rejected command line gives no deprecation
    // warning.
    if (options.logfile) {
        // A failed write shows up again at the run's next write, which reports it.
        (void)standard_output().write("warning: `--logfile` is deprecated");
    }
    return ParseRun{std::move(options)};
}

}  // namespace quarrow::test
