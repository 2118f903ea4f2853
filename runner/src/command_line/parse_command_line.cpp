#include <string>

#include "command_line/command_line.hpp"
#include "execution/execution.hpp"
#include "internal/io.hpp"
#include "internal/utf8.hpp"

namespace quarrow::test {

namespace {

using Error = std::optional<std::string>;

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

std::string nightly_only(std::string_view what, std::string_view long_name) {
    return "The \"" + std::string(long_name) + "\" " + std::string(what) +
           " is only accepted on the nightly compiler with -Z unstable-options";
}

// Reads a threshold variable ("WARN,CRITICAL" in milliseconds). A malformed value is a fatal
// stop, not a user error: the run ends at once.
DurationLimits read_threshold(const EnvironmentLookup& environment, std::string_view name,
                              DurationLimits fallback) {
    const std::optional<std::string> value = read_text(environment, name);
    if (!value) {
        return fallback;
    }
    const std::size_t comma = value->find(',');
    if (comma == std::string::npos) {
        runner_failure("Duration variable " + std::string(name) +
                           " expected to have 2 numbers separated by comma, but got " + *value,
                       QUARROW_HERE());
    }
    const auto millis = [&](std::string_view part) {
        const auto number = parse_number(part);
        if (!std::holds_alternative<std::uint64_t>(number)) {
            runner_failure("Duration value in variable " + std::string(name) +
                               " is expected to be a number, but got " + std::string(part),
                           QUARROW_HERE());
        }
        return std::get<std::uint64_t>(number);
    };
    const std::string_view text = *value;
    const std::uint64_t warn = millis(text.substr(0, comma));
    const std::uint64_t critical = millis(text.substr(comma + 1));
    if (warn > critical) {
        runner_failure("Test execution warn time should be less or equal to the critical time",
                       QUARROW_HERE());
    }
    return {from_millis(warn), from_millis(critical)};
}

TimeLimits read_time_limits(const EnvironmentLookup& environment, bool ensure_time) {
    TimeLimits limits;
    limits.ensure_time = ensure_time;
    limits.unit = read_threshold(environment, env::time_unit, limits.unit);
    limits.integration = read_threshold(environment, env::time_integration, limits.integration);
    limits.doc = read_threshold(environment, env::time_doc, limits.doc);
    return limits;
}

// The seed variable; a value that is set but not a number is a fatal stop.
std::optional<std::uint64_t> read_seed_variable(const EnvironmentLookup& environment) {
    const std::optional<std::string> value = read_text(environment, env::shuffle_seed);
    if (!value) {
        return std::nullopt;
    }
    const auto number = parse_number(*value);
    if (!std::holds_alternative<std::uint64_t>(number)) {
        runner_failure(std::string(env::shuffle_seed) + " is `" + *value + "`, should be a number.",
                       QUARROW_HERE());
    }
    return std::get<std::uint64_t>(number);
}

// Interprets the matched options in a fixed order; the first error ends the interpretation.
class OptionInterpreter {
  public:
    OptionInterpreter(const OptionMatches& matches, const EnvironmentLookup& environment)
        : matches_(matches), environment_(environment) {}

    std::variant<RunOptions, std::string> interpret() {
        for (const auto step :
             {&OptionInterpreter::experimental_gate, &OptionInterpreter::experimental_flags,
              &OptionInterpreter::time_limits, &OptionInterpreter::shuffle,
              &OptionInterpreter::shuffle_seed, &OptionInterpreter::plain_fields,
              &OptionInterpreter::ignored_mode, &OptionInterpreter::filters_and_capture,
              &OptionInterpreter::test_threads, &OptionInterpreter::color,
              &OptionInterpreter::format}) {
            if (Error error = (this->*step)()) {
                return std::move(*error);
            }
        }
        options_.show_output = given("show-output");
        return std::move(options_);
    }

  private:
    bool given(std::string_view name) const { return matches_.given(name); }

    Error experimental_gate() {
        const std::optional<std::string> value = matches_.value_of("Z");
        if (!value) {
            return std::nullopt;
        }
        if (!read_text(environment_, env::experimental)) {
            return "the option `Z` is only accepted on the nightly compiler";
        }
        if (*value != "unstable-options") {
            return "Unrecognized option to `Z`";
        }
        gate_open_ = true;
        return std::nullopt;
    }

    Error experimental_flags() {
        if (gate_open_) {
            return std::nullopt;
        }
        for (const std::string_view name : {"force-run-in-process", "exclude-should-panic",
                                            "fail-fast", "report-time", "ensure-time"}) {
            if (given(name)) {
                return nightly_only("flag", name);
            }
        }
        return std::nullopt;
    }

    Error time_limits() {
        options_.force_run_in_process = given("force-run-in-process");
        options_.exclude_should_panic = given("exclude-should-panic");
        options_.fail_fast = given("fail-fast");
        if (given("report-time") || given("ensure-time")) {
            options_.time_limits = read_time_limits(environment_, given("ensure-time"));
        }
        return std::nullopt;
    }

    Error shuffle() {
        if (!gate_open_) {
            if (given("shuffle")) {
                return nightly_only("flag", "shuffle");
            }
            return std::nullopt;
        }
        options_.shuffle = given("shuffle") || read_switch(environment_, env::shuffle);
        return std::nullopt;
    }

    Error shuffle_seed() {
        const std::optional<std::string> value = matches_.value_of("shuffle-seed");
        if (!gate_open_) {
            if (value) {
                return nightly_only("option", "shuffle-seed");
            }
            return std::nullopt;
        }
        if (!value) {
            options_.shuffle_seed = read_seed_variable(environment_);
            return std::nullopt;
        }
        const auto number = parse_number(*value);
        if (const auto* reason = std::get_if<std::string>(&number)) {
            return "argument for --shuffle-seed must be a number (error: " + *reason + ")";
        }
        options_.shuffle_seed = std::get<std::uint64_t>(number);
        return std::nullopt;
    }

    Error plain_fields() {
        options_.exact = given("exact");
        options_.list = given("list");
        options_.skip = matches_.values_of("skip");
        options_.bench = given("bench");
        options_.run_tests = !options_.bench || given("test");
        options_.logfile = matches_.value_of("logfile");
        return std::nullopt;
    }

    Error ignored_mode() {
        const bool include = given("include-ignored");
        const bool only = given("ignored");
        if (include && only) {
            return "the options --include-ignored and --ignored are mutually exclusive";
        }
        options_.ignored = include ? IgnoredMode::Include
                           : only  ? IgnoredMode::Only
                                   : IgnoredMode::Exclude;
        return std::nullopt;
    }

    Error filters_and_capture() {
        options_.filters = matches_.free_arguments();
        options_.no_capture =
            given("no-capture") || given("nocapture") || read_switch(environment_, env::no_capture);
        return std::nullopt;
    }

    Error test_threads() {
        const std::optional<std::string> value = matches_.value_of("test-threads");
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

    Error color() {
        const std::optional<std::string> value = matches_.value_of("color");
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

    Error format() {
        const std::optional<std::string> value = matches_.value_of("format");
        if (!value) {
            options_.format = given("quiet") ? ReportFormat::Terse : ReportFormat::Pretty;
        } else if (*value == "pretty") {
            options_.format = ReportFormat::Pretty;
        } else if (*value == "terse") {
            options_.format = ReportFormat::Terse;
        } else if (*value == "json" || *value == "junit") {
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

    const OptionMatches& matches_;
    const EnvironmentLookup& environment_;
    bool gate_open_ = false;
    RunOptions options_;
};

}  // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& arguments,
                                const EnvironmentLookup& environment) {
    const std::string_view program = arguments.empty() ? std::string_view{} : arguments.front();
    const std::span<const std::string> rest =
        arguments.empty() ? std::span<const std::string>{}
                          : std::span<const std::string>(arguments).subspan(1);

    auto matched = match_arguments(runner_options(), rest);
    if (auto* error = std::get_if<std::string>(&matched)) {
        return ParseRejected{std::move(*error)};
    }
    const OptionMatches& matches = std::get<OptionMatches>(matched);

    if (matches.given("help")) {
        if (const IoStatus written = standard_output().write(help_text(program)); !written) {
            // Help that never reached the reader must not end the process as a success.
            return ParseRejected{"io error when printing help: " + written.error().describe()};
        }
        return ParseHelpShown{};
    }

    auto interpreted = OptionInterpreter(matches, environment).interpret();
    if (auto* error = std::get_if<std::string>(&interpreted)) {
        return ParseRejected{std::move(*error)};
    }
    RunOptions& options = std::get<RunOptions>(interpreted);
    if (options.logfile) {
        // A failed write shows up again at the run's next write, which reports it.
        (void)standard_output().write("warning: `--logfile` is deprecated");
    }
    return ParseRun{std::move(options)};
}

}  // namespace quarrow::test
