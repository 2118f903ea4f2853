// The console report of the real scheduler test executable: the default, terse and listing
// output byte for byte, and colour on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>

#include "pty_process.hpp"
#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

// Runs the real scheduler test executable as a child process and compares what it prints, first
// through run_process and then on a pseudo-terminal. Durations differ from run to run, so reports
// pass through normalize() and are compared with text holding {time} in their place. The expected
// text is assembled from the three test names, the shared summary and the sequences that tput
// prints. The terminal type given to tput matches the TERM of the coloured runs, and that
// agreement has to be kept.
const std::string backoff = "scheduler_backoff_grows_delay_with_caps";
const std::string scheduler = "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health";
const std::string sync = "sync_status_policy_only_marks_stale_after_12_hours";

// Begins with the blank line that separates the summary from the results, and ends with the blank
// line that closes the report.
const std::string summary =
    "\ntest result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
    "finished in {time}\n\n";

// Starts the executable with the given arguments and environment settings and returns its exit
// code and both output streams; judging them is left to the caller.
ProcessResult run_scheduler(std::vector<std::string> args,
                            std::map<std::string, std::optional<std::string>> env = {}) {
    ProcessOptions options;
    options.args = std::move(args);
    options.env = std::move(env);
    return run_process(SCHEDULER_TESTS, options);
}

std::string tput(std::vector<std::string> arguments) {
    ProcessOptions options;
    options.args = {"-T", "xterm-256color"};
    options.args.insert(options.args.end(), arguments.begin(), arguments.end());
    return run_process(QUARROW_TPUT_PROGRAM, options).out;
}

// The reset follows the word directly, so text after it, such as a time or the rest of the
// summary, is expected without colour.
std::string green_ok() {
    return tput({"setaf", "2"}) + "ok" + tput({"sgr0"});
}

TEST(SchedulerTestsReport, WorkedExampleWithOneWorker) {
    // A single worker fixes the order of the result lines, so the whole report can be compared at
    // once.
    const ProcessResult result = run_scheduler({"--test-threads", "1"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(normalize(result.out),
              "\nrunning 3 tests\n"
              "test " +
                  backoff +
                  " ... ok\n"
                  "test " +
                  scheduler +
                  " ... ok\n"
                  "test " +
                  sync + " ... ok\n" + summary);
}

// With several workers the result lines come in completion order.
TEST(SchedulerTestsReport, WorkedExampleWithSeveralWorkers) {
    const ProcessResult result = run_scheduler({"--test-threads", "3"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> lines = lines_of(normalize(result.out));
    // The lines below are indexed up to 6, so a wrong count has to end the test here. The eight
    // are a blank, the header, three results, a blank, the summary and the final empty one.
    ASSERT_EQ(lines.size(), 8u) << result.out;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "running 3 tests");
    std::vector<std::string> results(lines.begin() + 2, lines.begin() + 5);
    // Sorting removes the completion order; the expected names are already in alphabetical order.
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<std::string>{"test " + backoff + " ... ok",
                                                 "test " + scheduler + " ... ok",
                                                 "test " + sync + " ... ok"}));
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6] + "\n\n", summary.substr(1));
    EXPECT_EQ(result.out.back(), '\n');
}

TEST(SchedulerTestsReport, Terse) {
    // All marks are the same dot, so the completion order cannot show and the text is equal for
    // one and three workers.
    for (const std::string threads : {"1", "3"}) {
        const ProcessResult result = run_scheduler({"-q", "--test-threads", threads});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(normalize(result.out), "\nrunning 3 tests\n..." + summary);
    }
}

TEST(SchedulerTestsReport, Listing) {
    const std::string listing =
        backoff + ": test\n" + scheduler + ": test\n" + sync + ": test\n\n3 tests, 0 benchmarks\n";
    // A listing contains no durations and is compared without normalising.
    const ProcessResult result = run_scheduler({"--list"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, listing);

    // A listing is never coloured.
    EXPECT_EQ(run_scheduler({"--list", "--color", "always"}, {{"TERM", "xterm-256color"}}).out,
              listing);
    // The quiet listing keeps the names but drops the blank line and the totals.
    EXPECT_EQ(run_scheduler({"--list", "-q"}).out,
              backoff + ": test\n" + scheduler + ": test\n" + sync + ": test\n");
    // With no names listed, the blank line before the totals is missing as well.
    EXPECT_EQ(run_scheduler({"--list", "nothing_matches"}).out, "0 tests, 0 benchmarks\n");
}

TEST(SchedulerTestsReport, ColourOnATerminalColoursExactlyTheWords) {
    // No colour option is given: standard output being a terminal is what turns colour on.
    const PtyResult result =
        run_on_pty(SCHEDULER_TESTS, {"--test-threads", "1"}, {{"TERM", "xterm-256color"}});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(normalize(result.out),
              "\nrunning 3 tests\n"
              "test " +
                  backoff + " ... " + green_ok() + "\n" + "test " + scheduler + " ... " +
                  green_ok() + "\n" + "test " + sync + " ... " + green_ok() + "\n" +
                  "\ntest result: " + green_ok() +
                  ". 3 passed; 0 failed; 0 ignored; 0 measured; 0 "
                  "filtered out; finished in {time}\n\n");

    // The number of workers can stay open here, because three equal dots look the same in any
    // order.
    const PtyResult terse = run_on_pty(SCHEDULER_TESTS, {"-q"}, {{"TERM", "xterm-256color"}});
    const std::string green_dot = tput({"setaf", "2"}) + "." + tput({"sgr0"});
    EXPECT_EQ(normalize(terse.out), "\nrunning 3 tests\n" + green_dot + green_dot + green_dot +
                                        "\ntest result: " + green_ok() +
                                        ". 3 passed; 0 failed; 0 ignored; 0 measured; 0 "
                                        "filtered out; finished in {time}\n\n");
}

TEST(SchedulerTestsReport, TimesAreUncolouredBelowTheirWarnLevel) {
    const PtyResult result = run_on_pty(
        SCHEDULER_TESTS, {"--test-threads", "1", "-Z", "unstable-options", "--report-time"},
        {{"TERM", "xterm-256color"}, {"QUARROW_EXPERIMENTAL", "1"}});
    EXPECT_EQ(result.exit_code, 0);
    // The time follows the reset directly, with no colour sequence in between. A test slow enough
    // to reach its warning level would bring one in and break the comparison.
    EXPECT_EQ(normalize(result.out),
              "\nrunning 3 tests\n"
              "test " +
                  backoff + " ... " + green_ok() + " <{time}>\n" + "test " + scheduler + " ... " +
                  green_ok() + " <{time}>\n" + "test " + sync + " ... " + green_ok() +
                  " <{time}>\n" + "\ntest result: " + green_ok() +
                  ". 3 passed; 0 failed; 0 ignored; 0 measured; 0 "
                  "filtered out; finished in {time}\n\n");
}

TEST(SchedulerTestsReport, PlainWhereColourDoesNotApply) {
    const std::string plain =
        "\nrunning 3 tests\n...\ntest result: ok. 3 passed; 0 failed; 0 "
        "ignored; 0 measured; 0 filtered out; finished in {time}\n\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::optional<std::string> term;
    };
    // Each row has one reason for plain text: a TERM that gives no colour, the explicit option, or
    // capture being off, which automatic colour requires.
    const Case cases[] = {
        {"TERM=dumb", {"-q"}, "dumb"},
        {"TERM unset", {"-q"}, std::nullopt},
        {"unknown TERM", {"-q"}, "no-such-terminal-type"},
        {"--color never", {"-q", "--color", "never"}, "xterm-256color"},
        {"capture off", {"-q", "--no-capture"}, "xterm-256color"},
    };
    for (const Case& c : cases) {
        // These runs stay on a pseudo-terminal, so a missing terminal cannot be what keeps the
        // text plain.
        const PtyResult result = run_on_pty(SCHEDULER_TESTS, c.args, {{"TERM", c.term}});
        EXPECT_EQ(normalize(result.out), plain) << c.what;
    }

    // Not a terminal: auto gives plain text, always colours.
    EXPECT_EQ(normalize(run_scheduler({"-q"}, {{"TERM", "xterm-256color"}}).out), plain);
    const std::string green_dot = tput({"setaf", "2"}) + "." + tput({"sgr0"});
    // Always skips the check for a terminal, but the sequences still come from the entry for TERM,
    // so it has to be set here too.
    EXPECT_EQ(
        normalize(run_scheduler({"-q", "--color", "always"}, {{"TERM", "xterm-256color"}}).out),
        "\nrunning 3 tests\n" + green_dot + green_dot + green_dot + "\ntest result: " + green_ok() +
            ". 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in "
            "{time}\n\n");
}

}  // namespace
}  // namespace quarrow::testing
