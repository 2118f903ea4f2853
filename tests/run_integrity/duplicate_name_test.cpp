// A test name registered in two translation units stops the runner before anything runs or is
// listed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.hpp"

namespace quarrow::testing {
namespace {

TEST(DuplicateNames, StopTheRunnerBeforeAnythingRunsOrIsListed) {
    // The positions of the name in QUARROW_TEST(registered_in_two_files), as the build records
    // the files (relative to the source folder).
    const std::string first = std::string("tests/run_integrity/fixtures/duplicate_first.cpp:4:14");
    // Column 14 is where the name starts, after the 13 characters of QUARROW_TEST(. The expected
    // text puts duplicate_first.cpp before duplicate_second.cpp, so the order of the two places is
    // checked as well.
    const std::string second =
        std::string("tests/run_integrity/fixtures/duplicate_second.cpp:4:14");
    const std::string expected = "error: test name registered twice: registered_in_two_files (" +
                                 first + " and " + second + ")\n";
    // The filter "unique_name" does not match the duplicated name, yet the run must still stop:
    // the check covers the whole registry, not the selection. Listings have to fail in the same
    // way.
    const std::vector<std::vector<std::string>> argument_lists = {
        {},
        {"--list"},
        {"--exact", "registered_in_two_files"},
        {"unique_name", "--test-threads", "1"},
        {"-Z", "unstable-options", "--format", "json", "--list"},
    };
    for (const std::vector<std::string>& args : argument_lists) {
        ProcessOptions options;
        options.args = args;
        options.env["QUARROW_EXPERIMENTAL"] = "1";
        const ProcessResult result = run_process(DUPLICATE_NAME_FIXTURE, options);
        // Calling front() on an empty list is undefined, so the run without arguments gets its own
        // label.
        const std::string shown = args.empty() ? "(no arguments)" : args.front();
        EXPECT_EQ(result.exit_code, 101) << shown;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_EQ(result.err, expected) << shown;
    }
}

// Uses the same fixture, whose registry holds the duplicate, to show that the command line is
// dealt with before the names are checked.
TEST(DuplicateNames, LeaveHelpAndCommandLineErrorsAsTheyAre) {
    ProcessOptions help;
    help.args = {"--help"};
    const ProcessResult shown = run_process(DUPLICATE_NAME_FIXTURE, help);
    EXPECT_EQ(shown.exit_code, 0);
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    EXPECT_EQ(shown.out.rfind("Usage: ", 0), 0u);

    ProcessOptions bad;
    bad.args = {"--no-such-option"};
    const ProcessResult rejected = run_process(DUPLICATE_NAME_FIXTURE, bad);
    EXPECT_EQ(rejected.exit_code, 101);
    EXPECT_EQ(rejected.err, "error: Unrecognized option: 'no-such-option'\n");
}

}  // namespace
}  // namespace quarrow::testing
