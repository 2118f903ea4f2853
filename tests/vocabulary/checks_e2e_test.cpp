// The checks, end to end: the fixture's tests fail once per family, and the whole reports are
// compared with the golden files beside this test (times and thread numbers normalised).
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vocabulary_support.hpp"

namespace quarrow::testing {
namespace {

const std::string kFixture = CHECKS_FIXTURE;
std::string golden(const std::string& name) {
    return vocabulary_golden(name);
}

ProcessResult run_fixture(std::vector<std::string> args, bool experimental = false) {
    return run_vocabulary_fixture(kFixture, std::move(args), experimental);
}

// One test thread keeps the reports in a fixed order for the golden file. The test left out fails
// from several threads at once, so the order of its reports varies; it is checked separately
// below.
TEST(Checks, EveryFamilyReportsInThePrettyFormat) {
    const ProcessResult result =
        run_fixture({"--test-threads", "1", "--skip", "expect_from_many_threads"});
    EXPECT_EQ(result.exit_code, 101) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(normalize(result.out), golden("checks_pretty.txt"));
}

// Picks one test that fails, one that is skipped and one that passes. The single failure is enough
// for exit code 101.
TEST(Checks, NonFatalFailureAndSkipInJson) {
    const ProcessResult result =
        run_fixture({"-Z", "unstable-options", "--format", "json", "--test-threads", "1", "--exact",
                     "comparisons_go_on", "skipped_at_run_time", "all_pass"},
                    true);
    EXPECT_EQ(result.exit_code, 101) << result.err;
    // The JSON carries bare numbers under exec_time, which normalize alone would leave in place,
    // so the machine variant is needed.
    EXPECT_EQ(normalize_machine(result.out), golden("checks_json.txt"));
}

TEST(Checks, NonFatalFailureAndSkipInJunit) {
    const ProcessResult result =
        run_fixture({"-Z", "unstable-options", "--format", "junit", "--test-threads", "1",
                     "--exact", "comparisons_go_on", "skipped_at_run_time", "all_pass"},
                    true);
    EXPECT_EQ(result.exit_code, 101) << result.err;
    EXPECT_EQ(normalize_machine(result.out), golden("checks_junit.txt"));
}

TEST(Checks, SkipInTheTerseFormatAndCaptureOff) {
    // One test selected and 12 filtered out make 13 in the fixture, so adding a test there changes
    // the expected text. A skip on its own still exits with 0.
    const ProcessResult terse = run_fixture({"-q", "--exact", "skipped_at_run_time"});
    EXPECT_EQ(terse.exit_code, 0) << terse.err;
    EXPECT_EQ(normalize(terse.out),
              "\nrunning 1 test\ni\n"
              "test result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 12 filtered out; "
              "finished in {time}\n\n"
              "test: skipped_at_run_time, ignore_message: needs a GPU\n\n");
    // With capture off the report of a non-fatal failure goes to standard error.
    const ProcessResult uncaptured =
        run_fixture({"--nocapture", "--exact", "condition_with_message"});
    EXPECT_EQ(uncaptured.exit_code, 101);
    // The 65:5 is a position in the fixture's source, so moving code above that check means
    // updating this text.
    EXPECT_EQ(normalize(uncaptured.err),
              "\nthread 'condition_with_message' ({tid}) panicked at "
              "tests/vocabulary/fixtures/checks_fixture.cpp:65:5:\n"
              "assertion failed: x == 3: x is 2\n"
              "note: run with `QUARROW_BACKTRACE=1` environment variable to display a backtrace\n");
}

// Checks that reports written at the same time don't interleave. Their order is free, so they are
// matched by pattern and counted instead of being compared with a golden file.
TEST(Checks, FailuresOfManyThreadsAreEachReportedWhole) {
    const ProcessResult result = run_fixture({"--exact", "expect_from_many_threads"});
    EXPECT_EQ(result.exit_code, 101) << result.err;
    const std::string out = normalize(result.out);
    // The groups are the thread number and round from the message, then the left value. It is
    // matched against normalised text, hence the literal {tid}. A report broken up by another
    // thread's output would not match.
    const std::regex report(
        "\nthread '<unnamed>' \\(\\{tid\\}\\) panicked at "
        "tests/vocabulary/fixtures/checks_fixture.cpp:89:17:\n"
        "assertion `left == right` failed: thread ([0-7]) round ([0-9]+)\n"
        "  left: ([0-7])\n right: -1\n");
    std::set<std::pair<int, int>> seen;
    std::size_t reported_bytes = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), report);
         it != std::sregex_iterator(); ++it) {
        // The fixture's left value repeats the thread number in the message, so a difference would
        // mean that parts of two reports were mixed.
        EXPECT_EQ((*it)[1], (*it)[3]);
        seen.insert({std::stoi((*it)[1]), std::stoi((*it)[2])});
        reported_bytes += it->length();
    }
    // The set holds distinct pairs of thread and round, so one report printed twice can't stand in
    // for a lost one.
    EXPECT_EQ(seen.size(), 400u);
    // Nothing else in the captured output but the reports and the one note line.
    const std::string note =
        "note: run with `QUARROW_BACKTRACE=1` environment variable to display a backtrace\n";
    // The 12 is the length of "stdout ----\n", which puts start on the first captured byte.
    const std::size_t start = out.find("stdout ----\n") + 12;
    const std::size_t end = out.find("\n\nfailures:\n    expect_from_many_threads");
    // Comparing lengths leaves open where the note line stands among the reports, since any thread
    // may be the first to fail.
    EXPECT_EQ(end - start, reported_bytes + note.size()) << out;
    EXPECT_NE(out.find("\ntest result: FAILED. 0 passed; 1 failed;"), std::string::npos);
}

}  // namespace
}  // namespace quarrow::testing
