// The run as the user sees it: selection, order, the run log, I/O errors and exit statuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/files.hpp"
#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

// The three tests of the SCHEDULER_TESTS program, declared in name order. Unshuffled single-thread
// runs report them in this order, so the expected reports below list them the same way.
const std::string kBackoff = "scheduler_backoff_grows_delay_with_caps";
const std::string kScheduler = "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health";
const std::string kSync = "sync_status_policy_only_marks_stale_after_12_hours";

// The argument list replaces whatever options.args held, so the options parameter is only good for
// environment variables and redirections.
ProcessResult run_scheduler(std::vector<std::string> args, ProcessOptions options = {}) {
    options.args = std::move(args);
    return run_process(SCHEDULER_TESTS, options);
}

ProcessResult run_fixture(std::vector<std::string> args, ProcessOptions options = {}) {
    options.args = std::move(args);
    return run_process(FIXTURE, options);
}

// Opens the gate for the unstable options. Tests that pass -Z unstable-options start from these
// options and may add further variables.
ProcessOptions experimental() {
    ProcessOptions options;
    options.env["QUARROW_EXPERIMENTAL"] = "1";
    return options;
}

// On Linux /dev/full can be opened normally but fails every write with ENOSPC, so the error shows
// up when the runner writes and not when the program is started.
ProcessOptions to_full_device() {
    ProcessOptions options;
    options.stdout_path = "/dev/full";
    return options;
}

// With no reader left on the pipe, a write raises SIGPIPE or, if that signal is ignored, fails
// with EPIPE. IoErrors relies on this to tell a reported error from a death by signal.
ProcessOptions to_closed_pipe() {
    ProcessOptions options;
    options.stdout_reader_closed = true;
    return options;
}

// Builds the whole console text of a run in which every listed test passed, with {time} where
// normalize replaces the duration. The passed count comes from the names: two names and
// filtered_out 1 end in "2 passed; ... 1 filtered out". With no names the header is followed
// directly by the blank line and the summary.
std::string sequential_report(const std::vector<std::string>& names, const std::string& header,
                              std::size_t filtered_out) {
    std::string text = "\n" + header + "\n";
    for (const std::string& name : names) {
        text += "test " + name + " ... ok\n";
    }
    text += "\ntest result: ok. " + std::to_string(names.size()) +
            " passed; 0 failed; 0 ignored; 0 measured; " + std::to_string(filtered_out) +
            " filtered out; finished in {time}\n\n";
    return text;
}

// Pins the exact permutation for each seed, so any change to the random generator or to the way
// the list is shuffled fails here. One thread is needed because only then does the order of the
// report equal the order of starting.
TEST(Shuffle, SeedsStartTestsInTheirOrder) {
    const struct {
        std::string seed;
        std::vector<std::string> order;
    } cases[] = {{"0", {kSync, kScheduler, kBackoff}},
                 {"1", {kScheduler, kBackoff, kSync}},
                 {"42", {kScheduler, kSync, kBackoff}}};
    for (const auto& c : cases) {
        const auto r = run_scheduler(
            {"-Z", "unstable-options", "--shuffle-seed", c.seed, "--test-threads", "1"},
            experimental());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(normalize(r.out),
                  sequential_report(c.order, "running 3 tests (shuffle seed: " + c.seed + ")", 0));
    }
}

TEST(Shuffle, SeedFromTheVariableWhenTheGateIsOpen) {
    ProcessOptions options = experimental();
    options.env["QUARROW_TEST_SHUFFLE_SEED"] = "42";
    // Seed 42 must give the same order as the "42" row of the table above, whether it comes from
    // the option or the variable. The joined spellings of both options are used here as well.
    const auto r = run_scheduler({"-Zunstable-options", "--test-threads=1"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(normalize(r.out), sequential_report({kScheduler, kSync, kBackoff},
                                                  "running 3 tests (shuffle seed: 42)", 0));
}

// The seed differs from run to run, so only the start of the header can be checked, not its number
// or the order of the tests.
TEST(Shuffle, ShuffleAloneTakesASeedFromTheClock) {
    const auto r = run_scheduler({"-Z", "unstable-options", "--shuffle"}, experimental());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("running 3 tests (shuffle seed: "), std::string::npos) << r.out;
}

TEST(Selection, FiltersReportWhatTheyLeaveOut) {
    auto r = run_scheduler({"scheduler", "--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(normalize(r.out), sequential_report({kBackoff, kScheduler}, "running 2 tests", 1));

    // With --exact a filter has to equal the whole name. "scheduler" is only a prefix of two
    // names, so nothing runs, all three tests count as filtered out, and the run still succeeds.
    r = run_scheduler({"--exact", "scheduler"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(normalize(r.out), sequential_report({}, "running 0 tests", 3));

    // Several filters form a union. "sync_status" picks only kSync, because the name in kScheduler
    // contains "sync_health" instead, which leaves one test filtered out.
    r = run_scheduler({"backoff", "sync_status", "--test-threads=1"});
    EXPECT_EQ(normalize(r.out), sequential_report({kBackoff, kSync}, "running 2 tests", 1));
}

// Ignored tests do not make a run fail: the summary stays "ok" with 0 passed and 3 ignored, and
// the exit status is 0.
TEST(BenchMode, EveryTestIsReportedIgnored) {
    const auto r = run_scheduler({"--bench", "--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(normalize(r.out),
              "\nrunning 3 tests\ntest " + kBackoff + " ... ignored\ntest " + kScheduler +
                  " ... ignored\ntest " + kSync +
                  " ... ignored\n\ntest result: ok. 0 passed; 0 failed; 3 ignored; 0 measured; 0 "
                  "filtered out; finished in {time}\n\n");
}

TEST(ThreadCount, TheVariableChoosesOrStopsTheRunner) {
    ProcessOptions two;
    // A leading plus sign is accepted, so this means one thread. The exact sequential report
    // expected below depends on that.
    two.env["QUARROW_TEST_THREADS"] = "+1";
    auto r = run_scheduler({}, two);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(normalize(r.out),
              sequential_report({kBackoff, kScheduler, kSync}, "running 3 tests", 0));

    for (const std::string value : {"0", "-1", "two", ""}) {
        ProcessOptions bad;
        bad.env["QUARROW_TEST_THREADS"] = value;
        r = run_scheduler({}, bad);
        EXPECT_EQ(r.exit_code, 101) << value;
        // A bad thread count has to stop the runner before it prints even the header, so standard
        // output stays empty and the message, quoting the value as given, goes to standard error.
        EXPECT_EQ(r.out, "") << value;
        EXPECT_NE(r.err.find("\nthread 'main' ("), std::string::npos) << r.err;
        EXPECT_NE(
            r.err.find("QUARROW_TEST_THREADS is `" + value + "`, should be a positive integer.\n"),
            std::string::npos)
            << r.err;
    }
    // Not read when the option is given.
    ProcessOptions ignored;
    // This value would end the run with status 101 if it were read, so exit status 0 shows that
    // the option wins before the variable is looked at.
    ignored.env["QUARROW_TEST_THREADS"] = "zero";
    EXPECT_EQ(run_scheduler({"--test-threads", "2"}, ignored).exit_code, 0);
}

TEST(ExitStatus, FailuresAndCommandLineErrors) {
    auto r = run_fixture({"beta_fails"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(r.out.find("test result: FAILED. 0 passed; 1 failed;"), std::string::npos) << r.out;

    // Command line errors share exit status 101 with failed tests. A caller can tell them apart by
    // the empty standard output and the single error line.
    r = run_scheduler({"--no-such-option"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: Unrecognized option: 'no-such-option'\n");

    r = run_scheduler({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("Usage: " SCHEDULER_TESTS " [OPTIONS] [FILTERS...]\n", 0), 0u);

    // The byte 0xff never occurs in valid UTF-8. The message counts arguments from 1 after the
    // program name: "ok" is argument 1 and the bad one is argument 2.
    r = run_scheduler({"ok", "bad\xff"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: argument 2 is not valid UTF-8\n");
}

TEST(RunLog, OneLinePerResultInHandlingOrder) {
    const std::string log = temp_path("run.log");
    // The old line must be gone afterwards, which shows that the log is truncated and not appended
    // to. The temporary stream closes at the end of this statement, so the text is on disk before
    // the runner starts.
    std::ofstream(log) << "old contents\n";
    const auto r = run_fixture({"--logfile", log, "--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 101);
    // The warning is printed without a newline of its own. The newline that opens the "running 8
    // tests" header ends it, so no blank line stands between the two here.
    EXPECT_EQ(r.out.rfind("warning: `--logfile` is deprecated\nrunning 8 tests\n", 0), 0u) << r.out;
    // A reason, where there is one, stands between the verdict and the test name. With one thread
    // the lines follow name order, which makes an exact comparison of the file possible.
    EXPECT_EQ(read_file(log),
              "ok alpha_passes\n"
              "failed beta_fails\n"
              "ignored delta_ignored\n"
              // A failing status is judged like any failure: its text shows in no verdict.
              "failed epsilon_returns_status\n"
              "failed: test did not panic as expected at tests/run_control/fixtures/"
              "run_control_fixture.cpp:29:14 eta_does_not_fail_as_expected\n"
              "ignored: needs a network gamma_ignored_with_reason\n"
              "ok theta_sleeps\n"
              "ok zeta_expects_failure\n");
    std::filesystem::remove(log);
}

TEST(RunLog, ListModeWritesOneLinePerTest) {
    const std::string log = temp_path("list.log");
    const auto r = run_scheduler({"--list", "--logfile", log});
    EXPECT_EQ(r.exit_code, 0);
    // When listing, each line starts with "test" and carries no verdict, unlike the lines a run
    // writes.
    EXPECT_EQ(read_file(log),
              "test " + kBackoff + "\ntest " + kScheduler + "\ntest " + kSync + "\n");
    std::filesystem::remove(log);
}

TEST(RunLog, WithTimesWhenTimeLimitsAreSet) {
    const std::string log = temp_path("timed.log");
    const auto r = run_scheduler(
        {"-Zunstable-options", "--report-time", "--logfile", log, "--test-threads", "1", "backoff"},
        experimental());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(normalize(read_file(log)), "ok " + kBackoff + " <{time}>\n");
    std::filesystem::remove(log);
}

TEST(IoErrors, EndTheRunWithTheErrorLine) {
    // The cases fail at different moments: the missing folder when the log is opened, /dev/full
    // only when something is written to it, and the pipe when its reader is gone.
    const struct {
        std::string name;
        std::vector<std::string> args;
        ProcessOptions options;
        std::string error;
    } cases[] = {
        {"log in a missing folder",
         {"--logfile", "/nonexistent/dir/run.log"},
         {},
         "No such file or directory (os error 2)"},
        {"list to a full device",
         {"--list"},
         to_full_device(),
         "No space left on device (os error 28)"},
        {"run to a full device", {}, to_full_device(), "No space left on device (os error 28)"},
        {"list to a closed pipe", {"--list"}, to_closed_pipe(), "Broken pipe (os error 32)"},
        {"run to a closed pipe",
         {"--format", "terse"},
         to_closed_pipe(),
         "Broken pipe (os error 32)"},
        {"log on a full device",
         {"--logfile", "/dev/full"},
         {},
         "No space left on device (os error 28)"},
    };
    for (const auto& c : cases) {
        const auto r = run_scheduler(c.args, c.options);
        // A closed pipe must be reported as an error and not kill the process through SIGPIPE,
        // which would show as a nonzero signal. The text compared below is the same for runs as
        // for listings.
        EXPECT_EQ(r.signal, 0) << c.name;
        EXPECT_EQ(r.exit_code, 101) << c.name;
        EXPECT_EQ(r.err, "error: io error when listing tests: " + c.error + "\n") << c.name;
    }
    // The log is created before anything of the run is reported.
    const auto r = run_scheduler({"--logfile", "/nonexistent/dir/run.log"});
    // The missing newline matters: the run header would have started with one, so this exact text
    // shows that the run had not been announced when opening the log failed.
    EXPECT_EQ(r.out, "warning: `--logfile` is deprecated");
}

TEST(FailFast, StopsAtTheFirstFailure) {
    for (const std::string threads : {"1", "4"}) {
        // The two filters select alpha_passes and beta_fails. With four threads it is not fixed
        // whether the first one's result arrives before the stop, so the passed count is left
        // unchecked.
        const auto r = run_fixture({"-Z", "unstable-options", "--fail-fast", "--test-threads",
                                    threads, "a_passes", "beta"},
                                   experimental());
        EXPECT_EQ(r.exit_code, 101) << threads;
        EXPECT_NE(r.out.find("test beta_fails ... FAILED\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("test result: FAILED."), std::string::npos) << r.out;
    }
    // With one thread nothing after the failure starts.
    const auto r = run_fixture({"-Z", "unstable-options", "--fail-fast", "--test-threads", "1"},
                               experimental());
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out.find("delta_ignored"), std::string::npos) << r.out;
    // Name order makes this exact: alpha_passes passes, beta_fails fails, and the run stops before
    // delta_ignored, so even the ignored count stays 0.
    EXPECT_NE(r.out.find("test result: FAILED. 1 passed; 1 failed; 0 ignored;"), std::string::npos)
        << r.out;
}

TEST(LongRunningWarning, OnceThroughTheInternalPeriod) {
    ProcessOptions options;
    // The warning falls due after 100 ms while the test sleeps for 600 ms, which leaves a wide
    // margin on a slow machine. The message keeps its fixed wording of 60 seconds whatever the
    // period is.
    options.env["FIXTURE_WARN_AFTER_MS"] = "100";
    options.env["FIXTURE_SLEEP_MS"] = "600";
    auto r = run_fixture({"theta", "alpha", "--test-threads", "2"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(
        r.out.find(
            "test theta_sleeps has been running for over 60 seconds\ntest theta_sleeps ... ok\n"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("alpha_passes has been running"), std::string::npos) << r.out;

    // The same sleep with one thread gives no warning, which matches the sequential loop's
    // behavior in the unit tests.
    r = run_fixture({"theta", "--test-threads", "1"}, options);
    EXPECT_EQ(r.out.find("has been running"), std::string::npos) << r.out;
}

TEST(Sharding, EveryTestRunsInExactlyOneShard) {
    const std::string status = temp_path("shard.status");
    // A status file left by an earlier run would satisfy the existence check below, so it is
    // removed first.
    std::filesystem::remove(status);
    std::vector<std::string> seen;
    for (const std::string index : {"0", "1", "2"}) {
        ProcessOptions options;
        options.env["TEST_TOTAL_SHARDS"] = "3";
        options.env["TEST_SHARD_INDEX"] = index;
        options.env["TEST_SHARD_STATUS_FILE"] = status;
        const auto r = run_fixture({"--test-threads", "1", "-q"}, options);
        EXPECT_EQ(r.err, "");
        // Each shard is run once for its summary and then listed with the same variables, because
        // the listing gives the names it owns in a form that is easy to compare.
        const auto listed = run_fixture({"--list", "--format", "terse"}, options);
        EXPECT_EQ(listed.exit_code, 0);
        for (const std::string& line : lines_of(listed.out)) {
            seen.push_back(line);
        }
        EXPECT_TRUE(std::filesystem::exists(status));
        // Eight tests over three shards split into 3, 3 and 2, so shards 0 and 1 filter out five
        // tests and shard 2 filters out six.
        const std::size_t expected_filtered = index == "2" ? 6 : 5;
        EXPECT_NE(r.out.find(std::to_string(expected_filtered) + " filtered out"),
                  std::string::npos)
            << r.out;
    }
    // The names arrive shard by shard, so both lists are sorted before comparing. Duplicates are
    // kept, so a test owned by two shards fails the comparison just as a lost one does.
    std::sort(seen.begin(), seen.end());
    const auto all = run_fixture({"--list", "--format", "terse"});
    auto expected = lines_of(all.out);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);
    // Two empty lists would also be equal, so the size is pinned as well.
    EXPECT_EQ(expected.size(), 8u);
    std::filesystem::remove(status);
}

TEST(Sharding, InvalidValuesAreRejected) {
    // An absent value means the variable is not set, which is a different error from one that is
    // set to bad text. Indexes count from zero, so with a total of 2 the index 2 is already out of
    // range.
    const struct {
        std::optional<std::string> total, index;
        std::string error;
    } cases[] = {
        {"x", "0",
         "error: TEST_TOTAL_SHARDS is `x`, should be a number (invalid digit found in string)\n"},
        {"3", "",
         "error: TEST_SHARD_INDEX is ``, should be a number (cannot parse integer from empty "
         "string)\n"},
        {"0", "0", "error: TEST_TOTAL_SHARDS must not be 0\n"},
        {"2", "2", "error: TEST_SHARD_INDEX (2) must be less than TEST_TOTAL_SHARDS (2)\n"},
        {"2", std::nullopt,
         "error: test sharding needs both TEST_TOTAL_SHARDS and TEST_SHARD_INDEX\n"},
    };
    for (const auto& c : cases) {
        ProcessOptions options;
        options.env["TEST_TOTAL_SHARDS"] = c.total;
        options.env["TEST_SHARD_INDEX"] = c.index;
        const auto r = run_scheduler({}, options);
        EXPECT_EQ(r.exit_code, 101) << c.error;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.error);
    }
}

}  // namespace
}  // namespace quarrow::testing
