// Whole console reports of a fixture executable with failures, ignored tests and a slow test.
#include <gtest/gtest.h>

#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

// Runs a fixture executable of seven tests, which fail, are ignored, pass or run slowly, and
// compares its reports with the expected text. Filters and --skip choose the tests for each case,
// and the "filtered out" number in the summary accounts for the rest of the seven. A single worker
// is requested where the order of results matters; otherwise only the part after the result lines,
// or a single line, is compared. Durations are replaced by {time} through normalize() before the
// comparison.
ProcessResult run_fixture(std::vector<std::string> args,
                          std::map<std::string, std::optional<std::string>> env = {}) {
    ProcessOptions options;
    options.args = std::move(args);
    options.env = std::move(env);
    return run_process(CONSOLE_FIXTURE, options);
}

// The UTF-8 encoding of U+FFFD, the replacement character, which the report shows where the
// captured output held a byte that is not valid UTF-8.
const std::string fffd = "\xEF\xBF\xBD";

// Only the failure with captured output gets such a block. The quiet failure appears in the list
// of names alone.
const std::string noisy_block =
    "---- a_noisy_failure stdout ----\nnoise before failing\ninvalid " + fffd + " byte\n";

TEST(FixtureReport, Pretty) {
    const ProcessResult result = run_fixture({"--test-threads", "1", "--skip", "g_"});
    // The exit code is 101 when a test failed; the runs below without failures give 0.
    EXPECT_EQ(result.exit_code, 101) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(normalize(result.out),
              "\nrunning 6 tests\n"
              "test a_noisy_failure ... FAILED\n"
              "test b_quiet_failure ... FAILED\n"
              "test c_ignored_with_message ... ignored, needs a network\n"
              "test d_ignored ... ignored\n"
              "test e_passes_noisily ... ok\n"
              "test f_should_panic - should panic ... ok\n"
              "\nfailures:\n\n" +
                  noisy_block +
                  "\nfailures:\n    a_noisy_failure\n    b_quiet_failure\n"
                  "\ntest result: FAILED. 2 passed; 2 failed; 2 ignored; 0 measured; 1 filtered "
                  "out; finished in {time}\n\n");
}

TEST(FixtureReport, PrettyWithShownOutputAndSeveralWorkers) {
    const ProcessResult result =
        run_fixture({"--test-threads", "4", "--show-output", "--skip", "g_", "--skip", "_fail"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string text = normalize(result.out);
    // Ends the test before substr(), which would throw if given the position of a failed search.
    ASSERT_NE(text.find("\nsuccesses"), std::string::npos) << text;
    // With four workers the result lines have no fixed order, so the comparison starts at the
    // first "successes" heading, behind them.
    const std::string tail = text.substr(text.find("\nsuccesses"));
    EXPECT_EQ(tail,
              "\nsuccesses:\n\n---- e_passes_noisily stdout ----\nhello from a passing test\n\n"
              "\nsuccesses:\n    e_passes_noisily\n    f_should_panic\n"
              "\ntest result: ok. 2 passed; 0 failed; 2 ignored; 0 measured; 3 filtered out; "
              "finished in {time}\n\n");
}

TEST(FixtureReport, Terse) {
    const ProcessResult result = run_fixture({"-q", "--test-threads", "1", "--skip", "g_"});
    EXPECT_EQ(result.exit_code, 101) << result.err;
    // Both failures come first and get whole lines. The marks of the other four then fill one row,
    // which needs no count as nothing interrupts it.
    EXPECT_EQ(normalize(result.out),
              "\nrunning 6 tests\n"
              "a_noisy_failure --- FAILED\n"
              "b_quiet_failure --- FAILED\n"
              "ii..\n"
              "failures:\n\n" +
                  noisy_block +
                  "\nfailures:\n    a_noisy_failure\n    b_quiet_failure\n"
                  "\ntest result: FAILED. 2 passed; 2 failed; 2 ignored; 0 measured; 1 filtered "
                  "out; finished in {time}\n\n");
}

TEST(FixtureReport, TerseSingleIgnoredTest) {
    // The filter matches one test, leaving 6 of 7 filtered out. In the terse form the reason for
    // ignoring appears after the summary instead of beside the mark.
    const ProcessResult with_message = run_fixture({"-q", "c_ignored"});
    EXPECT_EQ(with_message.exit_code, 0) << with_message.err;
    EXPECT_EQ(normalize(with_message.out),
              "\nrunning 1 test\ni\n"
              "test result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 6 filtered out; "
              "finished in {time}\n\n"
              "test: c_ignored_with_message, ignore_message: needs a network\n\n");

    // Without a message the report ends at the summary.
    const ProcessResult without = run_fixture({"-q", "d_ignored"});
    EXPECT_EQ(normalize(without.out),
              "\nrunning 1 test\ni\n"
              "test result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 6 filtered out; "
              "finished in {time}\n\n");
}

TEST(FixtureReport, TimeLimitFailures) {
    // Both runs share these settings, under which the slow test fails on its time and the other
    // one passes.
    const std::map<std::string, std::optional<std::string>> env = {
        {"QUARROW_TEST_TIME_UNIT", "1,2"}, {"QUARROW_EXPERIMENTAL", "1"}};
    const ProcessResult pretty =
        run_fixture({"-Z", "unstable-options", "--ensure-time", "g_slow", "e_passes"}, env);
    EXPECT_EQ(pretty.exit_code, 101) << pretty.err;
    const std::string pretty_text = normalize(pretty.out);
    // The number of workers is left open, so this line is searched for wherever it stands among
    // the results.
    ASSERT_NE(pretty_text.find("test g_slow_unit_test ... FAILED (time limit exceeded) <{time}>\n"),
              std::string::npos)
        << pretty_text;
    const std::string tail = pretty_text.substr(pretty_text.find("\nfailures"));
    EXPECT_EQ(tail,
              "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n"
              "    g_slow_unit_test\n"
              "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 5 filtered out; "
              "finished in {time}\n\n");

    const ProcessResult terse = run_fixture({"-Z", "unstable-options", "--ensure-time", "-q",
                                             "--test-threads", "1", "g_slow", "e_passes"},
                                            env);
    EXPECT_EQ(terse.exit_code, 101) << terse.err;
    // With one worker the passing test runs first, so its mark is closed with the count 1/2 before
    // the slow test gets its line. The terse form prints a plain FAILED and leaves the list of
    // names empty; the pretty form above names the time limit and the test.
    EXPECT_EQ(normalize(terse.out),
              "\nrunning 2 tests\n"
              ". 1/2\n"
              "g_slow_unit_test --- FAILED\n"
              "\nfailures:\n\nfailures:\n"
              "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 5 filtered out; "
              "finished in {time}\n\n");
}

}  // namespace
}  // namespace quarrow::testing
