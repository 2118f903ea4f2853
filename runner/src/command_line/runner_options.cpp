/*
 * Declares the options the runner accepts and builds the one table that parsing and binding share.
 * Small helpers fill in the common defaults, and each declaration carries a pointer to the field
 * that receives its value. Targets in RunOptions are final as bound, or nearly so, while those in
 * CommandLineChoices still need interpretation. The table is created on first use and then stays
 * in place for the whole process.
 */
#include <string>

#include "command_line/command_line.hpp"

namespace quarrow::test {

namespace {

using Choices = CommandLineChoices;

// Starts without a short name and without a value hint; callers that need a short name set it
// afterwards. The target must be a bool member, or the table's check aborts.
OptionDeclaration flag(std::string_view long_name, std::string_view description,
                       OptionTarget target) {
    return {{}, long_name, {}, description, ValueKind::Flag, Occurrence::AtMostOnce, true, target};
}

// The counterpart of flag for options that need a value. It allows one occurrence, which calls for
// an optional string as the target.
OptionDeclaration value(std::string_view long_name, std::string_view hint,
                        std::string_view description, OptionTarget target) {
    return {{},   long_name, hint, description, ValueKind::Required, Occurrence::AtMostOnce,
            true, target};
}

// Accepted only behind the experimental gate.
OptionDeclaration experimental(OptionDeclaration declaration) {
    declaration.experimental = true;
    return declaration;
}

// The raw string keeps its line breaks and indentation, so the layout here, including the leading
// newline, is part of the description.
constexpr std::string_view color_description = R"(
            Configure coloring of output:
            auto   = colorize if stdout is a tty and tests are run on serially (default);
            always = always colorize output;
            never  = never colorize output;
)";

constexpr std::string_view format_description = R"(
            Configure formatting of output:
            pretty = Print verbose output;
            terse  = Display one character per test;
            json   = Output a json document;
            junit  = Output a JUnit document
)";

constexpr std::string_view unstable_description = R"(
            Enable nightly-only flags:
            unstable-options = Allow use of experimental features
)";

// The two description lines naming the time-threshold variables.
std::string threshold_variable_lines() {
    const auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    return quoted(env::time_unit) + ", " + quoted(env::time_integration) + " and\n" +
           quoted(env::time_doc) + " environment variables.\n";
}

// Kept for the whole process: the table refers to it.
const std::string& report_time_description() {
    static const std::string text =
        "Show execution time of each test.\n"
        "\n"
        "Threshold values for colorized output can be configured via\n" +
        threshold_variable_lines() +
        "\n"
        "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
        "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
        "is 0.5 seconds, and the critical time is 2 seconds.\n"
        "\n"
        "Not available for --format=terse\n";
    return text;
}

// Static for the same reason as the text above: a local string would be gone by the time the help
// is printed.
const std::string& ensure_time_description() {
    static const std::string text =
        "Treat excess of the test execution time limit as error.\n"
        "\n"
        "Threshold values for this option can be configured via\n" +
        threshold_variable_lines() +
        "\n"
        "Expected format of environment variable is `VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
        "\n"
        "`CRITICAL_TIME` here means the limit that should not be exceeded by test.\n";
    return text;
}

// Options that need more than the helpers' defaults are built first and then placed in the list by
// name.
std::vector<OptionDeclaration> declarations() {
    OptionDeclaration help = flag("help", "Display this message", &Choices::help);
    help.short_name = "h";
    OptionDeclaration skip =
        value("skip", "FILTER",
              "Skip tests whose names contain FILTER (this flag can be used multiple times)",
              &RunOptions::skip);
    // The target collects a list of filters, so the occurrence must be changed from the helper's
    // default; otherwise check_declaration would abort.
    skip.occurrence = Occurrence::Repeatable;
    OptionDeclaration quiet =
        flag("quiet", "Display one character per test instead of one line. Alias to --format=terse",
             &Choices::quiet);
    quiet.short_name = "q";
    // This option has no long name, so the short name set next is the only one. Without it the
    // table's check would abort for an option given no name.
    OptionDeclaration unstable =
        value({}, "unstable-options", unstable_description, &Choices::unstable);
    unstable.short_name = "Z";
    // The old spelling writes to the same field as no-capture, so either one turns capturing off.
    OptionDeclaration nocapture =
        flag("nocapture", "Deprecated, use `--no-capture`", &RunOptions::no_capture);
    // Still accepted by the parser, but marked as not listed.
    nocapture.listed = false;

    // The order has an effect: when several experimental options are given behind a closed gate,
    // the one that stands first here is named in the error. Given --shuffle and --fail-fast, that
    // is fail-fast. The positions are also the indexes by which matches are bound, but these are
    // never written out, so entries can be moved or inserted freely.
    return {
        flag("include-ignored", "Run ignored and not ignored tests", &Choices::include_ignored),
        flag("ignored", "Run only ignored tests", &Choices::ignored_only),
        experimental(flag("force-run-in-process", "Forces tests to run in-process when panic=abort",
                          &RunOptions::force_run_in_process)),
        experimental(flag("exclude-should-panic", "Excludes tests marked as should_panic",
                          &RunOptions::exclude_should_panic)),
        flag("test", "Run tests and not benchmarks", &Choices::test),
        flag("bench", "Run benchmarks instead of tests", &RunOptions::bench),
        flag("list", "List all tests and benchmarks", &RunOptions::list),
        experimental(flag("fail-fast", "Don't start new tests after the first failure",
                          &RunOptions::fail_fast)),
        help,
        value("logfile", "PATH", "Write logs to the specified file (deprecated)",
              &RunOptions::logfile),
        flag("no-capture", "don't capture stdout/stderr of each task, allow printing directly",
             &RunOptions::no_capture),
        value("test-threads", "n_threads", "Number of threads used for running tests in parallel",
              &Choices::test_threads),
        skip,
        quiet,
        flag("exact", "Exactly match filters rather than by substring", &RunOptions::exact),
        value("color", "auto|always|never", color_description, &Choices::color),
        value("format", "pretty|terse|json|junit", format_description, &Choices::format),
        flag("show-output", "Show captured stdout of successful tests", &RunOptions::show_output),
        unstable,
        experimental(flag("report-time", report_time_description(), &Choices::report_time)),
        experimental(flag("ensure-time", ensure_time_description(), &Choices::ensure_time)),
        experimental(flag("shuffle", "Run tests in random order", &RunOptions::shuffle)),
        experimental(value("shuffle-seed", "SEED",
                           "Run tests in random order; seed the random number generator with SEED",
                           &Choices::shuffle_seed)),
        nocapture,
    };
}

}  // namespace

// The static is initialised once, on the first call, even with several threads. The declaration
// checks run at that moment, so a bad declaration aborts the first parse, whatever its arguments
// are. The returned reference stays valid after the call, and callers may hold on to it.
const OptionTable& runner_options() {
    static const OptionTable table(declarations());
    return table;
}

}  // namespace quarrow::test
