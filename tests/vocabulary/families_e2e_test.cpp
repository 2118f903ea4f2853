// Suites, fixtures, parameterised and typed tests, end to end: their names, kinds (as JUnit class
// names show them), listing, selection and reports.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vocabulary_support.hpp"

namespace quarrow::testing {
namespace {

const std::string kFixture = FAMILIES_FIXTURE;

ProcessResult run_fixture(std::vector<std::string> args, bool experimental = false) {
    return run_vocabulary_fixture(kFixture, std::move(args), experimental);
}

// The names come in byte order, capitals before small letters. Values without names of their own
// are numbered from 0, as in has_length::0, while named values and types end in their name. Adding
// a test to the fixture changes both the list and the total of 14.
TEST(Families, EveryValueAndTypeIsListedOnItsOwn) {
    const ProcessResult result = run_fixture({"--list"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "Counter::counts: test\n"
              "Counter::starts_at_one: test\n"
              "NeedsAFile::reads: test\n"
              "Throws::queries: test\n"
              "numbers::parses: test\n"
              "strings::has_length::0: test\n"
              "strings::has_length::1: test\n"
              "strings::has_length::2: test\n"
              "strings::reads_files: test\n"
              "strings::trims: test\n"
              "word_is_short::empty: test\n"
              "word_is_short::short: test\n"
              "zero_is_neutral::double: test\n"
              "zero_is_neutral::int: test\n"
              "\n14 tests, 0 benchmarks\n");
}

// The filter matches three has_length values, reads_files and trims, five tests in all. The third
// value fails, so the terse output shows two dots with the count 2/5, the failure on a line of its
// own, then two more dots.
TEST(Families, TheSuitePrefixSelectsTheSuite) {
    const ProcessResult result = run_fixture({"strings::", "--test-threads", "1", "-q"});
    EXPECT_EQ(result.exit_code, 101) << result.err;
    const std::string text = normalize(result.out);
    // Only the progress part is compared; the text is cut at the first "failures:", before the
    // detailed report.
    EXPECT_EQ(text.substr(0, text.find("failures:")),
              "\nrunning 5 tests\n.. 2/5\nstrings::has_length::2 --- FAILED\n..\n");
}

// Runs the whole fixture on one thread, so that the order matches the golden file. Standard error
// must stay empty because captured failures are reported on standard output.
TEST(Families, FixturesAndValuesReportInThePrettyFormat) {
    const ProcessResult result = run_fixture({"--test-threads", "1"});
    EXPECT_EQ(result.exit_code, 101) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(normalize(result.out), vocabulary_golden("families_pretty.txt"));
}

// A suite member has its suite as the class name and the rest as its name. A test marked as
// integration has that kind as the class name and keeps its full path, as strings::reads_files
// does.
TEST(Families, JunitClassNamesFollowTheSuites) {
    const ProcessResult result =
        run_fixture({"-Z", "unstable-options", "--format", "junit", "--test-threads", "1"}, true);
    EXPECT_EQ(result.exit_code, 101) << result.err;
    EXPECT_EQ(normalize_machine(result.out), vocabulary_golden("families_junit.txt"));
    // The kinds, spelled out: suite members are unit tests unless marked otherwise.
    for (const char* testcase :
         {"classname=\"strings\" name=\"trims\"",
          "classname=\"integration\" name=\"strings::reads_files\"",
          "classname=\"Counter\" name=\"counts\"", "classname=\"numbers\" name=\"parses\"",
          "classname=\"strings::has_length\" name=\"0\"",
          "classname=\"zero_is_neutral\" name=\"int\""}) {
        // Searches the raw output, since these attributes hold no times. They repeat what the
        // golden file covers, so that a wrongly regenerated golden file can't hide a change of
        // kind.
        EXPECT_NE(result.out.find(testcase), std::string::npos) << testcase;
    }
}

// Takes the one failing value, has_length::2, together with a passing fixture test, so both
// outcomes appear in the JSON. The names must be complete because of --exact.
TEST(Families, ParameterisedFailureInJson) {
    const ProcessResult result =
        run_fixture({"-Z", "unstable-options", "--format", "json", "--test-threads", "1", "--exact",
                     "strings::has_length::2", "Counter::counts"},
                    true);
    EXPECT_EQ(result.exit_code, 101) << result.err;
    EXPECT_EQ(normalize_machine(result.out), vocabulary_golden("families_json.txt"));
}

// Reads the generated CTest script as text and doesn't run it. The script must exist before this
// test starts; otherwise the ASSERT ends the test and prints the path.
TEST(Families, CtestDiscoveryAddsOneTestPerValueAndType) {
    std::ifstream in(DISCOVERED_CTEST_FILE);
    ASSERT_TRUE(in) << DISCOVERED_CTEST_FILE;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string script = text.str();
    std::vector<std::string> names;
    // Captures the name inside a CMake bracket argument:
    // add_test([=[vocabulary.discovered::reserves::0]=] gives vocabulary.discovered::reserves::0.
    // A name containing a closing square bracket would not match.
    const std::regex add_test("add_test\\(\\[=\\[([^\\]]*)\\]=\\]");
    for (auto it = std::sregex_iterator(script.begin(), script.end(), add_test);
         it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    // Comparing whole vectors checks the order and the number of names too, so an extra or
    // repeated registration fails.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "vocabulary.discovered::reserves::0", "vocabulary.discovered::reserves::1",
                         "vocabulary.discovered::reserves::2",
                         "vocabulary.discovered::starts_empty::std::string",
                         "vocabulary.discovered::starts_empty::std::u32string"}));
}

}  // namespace
}  // namespace quarrow::testing
