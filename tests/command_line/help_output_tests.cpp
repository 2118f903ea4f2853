// What a process that parses its command line writes: the help text byte for byte, the
// `--logfile` warning without a line end, and nothing on standard output when it refuses.
#include <gtest/gtest.h>

#include "command_line/command_line.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

// The golden text after the usage line, which is kept apart because it depends on the program
// name. Spaces at line ends count in a raw string: the --include-ignored row, for one, ends in a
// space that an editor must not strip.
constexpr std::string_view kOptionRows = R"(Options:
        --include-ignored 
                        Run ignored and not ignored tests
        --ignored       Run only ignored tests
        --force-run-in-process 
                        Forces tests to run in-process when panic=abort
        --exclude-should-panic 
                        Excludes tests marked as should_panic
        --test          Run tests and not benchmarks
        --bench         Run benchmarks instead of tests
        --list          List all tests and benchmarks
        --fail-fast     Don't start new tests after the first failure
    -h, --help          Display this message
        --logfile PATH  Write logs to the specified file (deprecated)
        --no-capture    don't capture stdout/stderr of each task, allow
                        printing directly
        --test-threads n_threads
                        Number of threads used for running tests in parallel
        --skip FILTER   Skip tests whose names contain FILTER (this flag can
                        be used multiple times)
    -q, --quiet         Display one character per test instead of one line.
                        Alias to --format=terse
        --exact         Exactly match filters rather than by substring
        --color auto|always|never
                        Configure coloring of output:
                        auto = colorize if stdout is a tty and tests are run
                        on serially (default);
                        always = always colorize output;
                        never = never colorize output;
        --format pretty|terse|json|junit
                        Configure formatting of output:
                        pretty = Print verbose output;
                        terse = Display one character per test;
                        json = Output a json document;
                        junit = Output a JUnit document
        --show-output   Show captured stdout of successful tests
    -Z unstable-options Enable nightly-only flags:
                        unstable-options = Allow use of experimental features
        --report-time   Show execution time of each test.
                        Threshold values for colorized output can be
                        configured via
                        `QUARROW_TEST_TIME_UNIT`,
                        `QUARROW_TEST_TIME_INTEGRATION` and
                        `QUARROW_TEST_TIME_DOC` environment variables.
                        Expected format of environment variable is
                        `VARIABLE=WARN_TIME,CRITICAL_TIME`.
                        Durations must be specified in milliseconds, e.g.
                        `500,2000` means that the warn time
                        is 0.5 seconds, and the critical time is 2 seconds.
                        Not available for --format=terse
        --ensure-time   Treat excess of the test execution time limit as
                        error.
                        Threshold values for this option can be configured via
                        `QUARROW_TEST_TIME_UNIT`,
                        `QUARROW_TEST_TIME_INTEGRATION` and
                        `QUARROW_TEST_TIME_DOC` environment variables.
                        Expected format of environment variable is
                        `VARIABLE=WARN_TIME,CRITICAL_TIME`.
                        `CRITICAL_TIME` here means the limit that should not
                        be exceeded by test.
        --shuffle       Run tests in random order
        --shuffle-seed SEED
                        Run tests in random order; seed the random number
                        generator with SEED


The FILTER string is tested against the name of all tests, and only those
tests whose names contain the filter are run. Multiple filter strings may
be passed, which will run all tests matching any of the filters.

By default, all tests are run in parallel. This can be altered with the
--test-threads flag when running tests (set it to 1).

By default, the tests are run in alphabetical order. Use --shuffle to run
the tests in random order. Pass the generated "shuffle seed" to
--shuffle-seed to run the tests in the same order again. Note that
--shuffle and --shuffle-seed do not affect whether the tests are run in
parallel.

All tests have their standard output and standard error captured by default.
This can be overridden with the --no-capture flag to a value other than "0".
Logging is not captured by default.

Test Attributes:

    `QUARROW_TEST(name)`          - Indicates a function is a test to be run. This function
                                    takes no arguments.
    `QUARROW_BENCH(name)`         - Indicates a function is a benchmark to be run. This
                                    function takes one argument (quarrow::test::Bencher).
    `quarrow::test::should_panic` - The test passes only if its body fails (a failed
                                    check or an uncaught exception). An expected message may
                                    be given, which the failure text must contain:
                                    `QUARROW_TEST(name, quarrow::test::should_panic("overflow"))`.
    `quarrow::test::ignore`       - When applied to a function which is already attributed as a
                                    test, then the test runner will ignore these tests during
                                    normal test runs. Running with --ignored or --include-ignored will run
                                    these tests.
)";

// The name is put in as it is, so an empty one leaves two spaces between the colon and [OPTIONS].
std::string expected_help(const std::string& program) {
    return "Usage: " + program + " [OPTIONS] [FILTERS...]\n\n" + std::string(kOptionRows);
}

// args replaces whatever options.args held, while the other settings, such as the environment or
// the output path, are kept. options is taken by value, so a caller can use its own object again
// for the next run.
ProcessResult run_fixture(std::vector<std::string> args, ProcessOptions options = {}) {
    options.args = std::move(args);
    return run_process(COMMAND_LINE_FIXTURE, options);
}

// Calls the function directly, so a wrong text shows up here separately from problems with writing
// it or with the exit status. The empty name checks that the function puts in no substitute.
TEST(HelpOutput, HelpTextIsTheWholeGolden) {
    EXPECT_EQ(quarrow::test::help_text("scheduler_tests"), expected_help("scheduler_tests"));
    EXPECT_EQ(quarrow::test::help_text(""), expected_help(""));
}

// Help can be asked for by the short name, the long name or the shortened --h. The third command
// line also has --format json, which is refused when the gate is closed, yet help is still shown.
TEST(HelpOutput, HelpGoesToStandardOutputWithStatusZero) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, {"--help"}, {"--h", "--format", "json"}}) {
        const ProcessResult result = run_fixture(args);
        // The usage line shows the path the process was started with, so the expected text is
        // built from the same macro.
        EXPECT_EQ(result.out, expected_help(COMMAND_LINE_FIXTURE));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_code, 0);
    }
}

// Repeats the check on a second executable, so that the help is not shown to work in the fixture
// alone.
TEST(HelpOutput, TheSchedulerExecutableShowsTheSameHelp) {
    ProcessOptions options;
    options.args = {"--help"};
    const ProcessResult help = run_process(SCHEDULER_TESTS, options);
    EXPECT_EQ(help.out, expected_help(SCHEDULER_TESTS));
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.exit_code, 0);

    // An invalid argument wins over the -h before it, so no help is written. The byte C3 opens a
    // two-byte UTF-8 sequence that is never completed. Counting starts after the program name: -h
    // is 1, --skip is 2 and the bad value is 3.
    options.args = {"-h", "--skip", "\xC3"};
    const ProcessResult invalid = run_process(SCHEDULER_TESTS, options);
    EXPECT_EQ(invalid.out, "");
    EXPECT_EQ(invalid.err, "error: argument 3 is not valid UTF-8\n");
    EXPECT_EQ(invalid.exit_code, 101);
}

// /dev/full can be opened, but writes to it fail with ENOSPC, which is error 28 on Linux. The
// process has to notice the failed write and end with 101; a status of 0 would claim that the help
// was shown.
TEST(HelpOutput, HelpThatCannotBeWrittenIsAnError) {
    ProcessOptions options;
    options.stdout_path = "/dev/full";
    const ProcessResult result = run_fixture({"--help"}, options);
    EXPECT_EQ(result.err,
              "error: io error when printing help: No space left on device (os error 28)\n");
    EXPECT_EQ(result.exit_code, 101);
}

TEST(HelpOutput, LogfileWarningHasNoLineEnd) {
    const ProcessResult result = run_fixture({"--logfile", "run.log"});
    // Compared exactly, so a line end added to the warning would fail here.
    EXPECT_EQ(result.out, "warning: `--logfile` is deprecated");
    // In these tests this line on standard error goes with a command line that was accepted and
    // did not ask for help, so it shows that the warning did not stop the program.
    EXPECT_EQ(result.err, "run\n");
    EXPECT_EQ(result.exit_code, 0);
}

TEST(HelpOutput, RejectionsWriteOneErrorLineAndNothingToStandardOutput) {
    // The unknown option is refused even though --help stands first, so help is acted on only
    // after the options were recognised. The message gives the name without its dashes.
    const ProcessResult unknown = run_fixture({"--help", "--colour", "never"});
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "error: Unrecognized option: 'colour'\n");
    EXPECT_EQ(unknown.exit_code, 101);

    // --logfile alone would bring its warning, but the json format is refused because the gate is
    // closed. Standard output must stay empty, so the warning may not be written before that
    // check.
    const ProcessResult late = run_fixture({"--logfile", "run.log", "--format", "json"});
    EXPECT_EQ(late.out, "");
    EXPECT_EQ(late.err,
              "error: The \"json\" format is only accepted on the nightly compiler with -Z "
              "unstable-options\n");
    EXPECT_EQ(late.exit_code, 101);

    // The byte E9 opens a three-byte sequence in UTF-8, and nothing follows it here. Argument 3 is
    // a free filter, so filters are checked as option values are.
    const ProcessResult invalid = run_fixture({"--skip", "ok", "caf\xE9"});
    EXPECT_EQ(invalid.out, "");
    EXPECT_EQ(invalid.err, "error: argument 3 is not valid UTF-8\n");
    EXPECT_EQ(invalid.exit_code, 101);
}

// Passes the variables through the environment of a real process, where the parser tests use a
// fake lookup. The three runs cover an open gate, a closed one and a malformed threshold.
TEST(HelpOutput, TheProcessEnvironmentIsRead) {
    ProcessOptions options;
    options.env["QUARROW_EXPERIMENTAL"] = "1";
    const ProcessResult opened = run_fixture({"-Zunstable-options", "--format", "json"}, options);
    EXPECT_EQ(opened.err, "run\n");
    EXPECT_EQ(opened.exit_code, 0);

    // This run does not get the options object, so the gate variable set above is not passed on
    // and -Z is refused.
    const ProcessResult closed = run_fixture({"-Zunstable-options"});
    EXPECT_EQ(closed.err, "error: the option `Z` is only accepted on the nightly compiler\n");
    EXPECT_EQ(closed.exit_code, 101);

    // Added beside the gate variable, which is still set in options; a closed gate would end the
    // parse before the thresholds are read. The value 7 has no comma, so it is not a pair.
    options.env["QUARROW_TEST_TIME_DOC"] = "7";
    const ProcessResult fatal = run_fixture({"-Zunstable-options", "--report-time"}, options);
    EXPECT_EQ(fatal.out, "");
    // Only parts of the report are matched, as what follows the opening bracket is not fixed by
    // this test.
    EXPECT_NE(fatal.err.find("thread 'main' ("), std::string::npos) << fatal.err;
    EXPECT_NE(fatal.err.find(":\nDuration variable QUARROW_TEST_TIME_DOC expected to have 2 "
                             "numbers separated by comma, but got 7\n"),
              std::string::npos)
        << fatal.err;
    // A fatal stop gives the failure report and not the single error line of a refusal, though
    // both end with status 101.
    EXPECT_EQ(fatal.err.find("error: "), std::string::npos);
    EXPECT_EQ(fatal.exit_code, 101);
}

}  // namespace
}  // namespace quarrow::testing
