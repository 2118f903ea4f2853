// Malformed threshold and seed variables stop the parse with a fatal outcome, on which the entry
// ends the process as a failure on the runner's own thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "command_line/command_line.hpp"
#include "parse_support.hpp"
#include "run_control/entry.hpp"

namespace quarrow::test::testing {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

const std::string kGate(env::experimental);
const std::string kSeed(env::shuffle_seed);
const std::string kUnit(env::time_unit);
const std::string kIntegration(env::time_integration);
const std::string kDoc(env::time_doc);

// message is the beginning of the expected text. It may stop short of the full message, or include
// the line end to pin down where the message stops.
struct FatalCase {
    std::vector<std::string> arguments;  // after the program name
    Environment environment;
    std::string message;
};

// A fatal outcome is only a returned value at this point, so message and location can be checked
// here without a child process.
ParseOutcome parse_with(const FatalCase& c) {
    FakeEnvironment environment(c.environment);
    return parse_command_line(with_program(c.arguments), environment.lookup());
}

// The entry, given the same arguments and environment.
void enter_with(const FatalCase& c) {
    // This is meant to run inside EXPECT_EXIT, as the entry ends the process. The test list is
    // empty: the variables alone must cause the failure.
    FakeEnvironment environment(c.environment);
    EntrySettings settings;
    settings.environment = environment.lookup();
    const std::vector<std::string> arguments = with_program(c.arguments);
    detail::run_registered_tests_with({}, arguments, settings);
}

TEST(FatalStopsDeathTest, MalformedVariablesEndTheProcessWithTheFailureReport) {
    // In this style the child starts the test binary afresh and does not go on from a bare fork,
    // so it does not depend on which threads the parent has. It runs this test again up to the
    // death check in question.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Either time option makes the parser read the thresholds, so the cases use both.
    const std::vector<std::string> report = {"-Zunstable-options", "--report-time"};
    const std::vector<std::string> ensure = {"-Zunstable-options", "--ensure-time"};
    // A threshold is split at its first comma: 1,2,3 leaves 2,3 as the second number. The first
    // number is checked before the second, so -1,y is refused for -1. The last seed is one more
    // than the largest unsigned 64-bit number.
    const std::vector<FatalCase> cases = {
        {report,
         {{kGate, "1"}, {kUnit, "10"}},
         "Duration variable QUARROW_TEST_TIME_UNIT expected to have 2 numbers separated by "
         "comma, but got 10"},
        {ensure,
         {{kGate, "1"}, {kIntegration, ""}},
         "Duration variable QUARROW_TEST_TIME_INTEGRATION expected to have 2 numbers separated "
         "by comma, but got \n"},
        {report,
         {{kGate, "1"}, {kIntegration, "1,x"}},
         "Duration value in variable QUARROW_TEST_TIME_INTEGRATION is expected to be a number, "
         "but got x\n"},
        {report,
         {{kGate, "1"}, {kDoc, "-1,y"}},
         "Duration value in variable QUARROW_TEST_TIME_DOC is expected to be a number, but got "
         "-1\n"},
        {ensure,
         {{kGate, "1"}, {kUnit, "1,2,3"}},
         "Duration value in variable QUARROW_TEST_TIME_UNIT is expected to be a number, but got "
         "2,3\n"},
        {report,
         {{kGate, "1"}, {kDoc, "20,10"}},
         "Test execution warn time should be less or equal to the critical time"},
        // Read in order: unit before doc.
        {report,
         {{kGate, "1"}, {kUnit, "3,2"}, {kDoc, "x"}},
         "Test execution warn time should be less or equal to the critical time"},
        {{"-Zunstable-options"},
         {{kGate, "1"}, {kSeed, "abc"}},
         "QUARROW_TEST_SHUFFLE_SEED is `abc`, should be a number.\n"},
        {{"-Zunstable-options", "--shuffle"},
         {{kGate, "1"}, {kSeed, "18446744073709551616"}},
         "QUARROW_TEST_SHUFFLE_SEED is `18446744073709551616`, should be a number.\n"},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.message);
        const ParseOutcome outcome = parse_with(c);
        const auto* fatal = std::get_if<ParseFatal>(&outcome);
        // ASSERT leaves the test here, because the checks below dereference the pointer.
        ASSERT_NE(fatal, nullptr);
        // The cases name the message with the line end the report puts after it, when it has one.
        EXPECT_EQ((fatal->message + "\n").rfind(c.message, 0), 0u) << fatal->message;
        // The location names the parser's source, where the problem was found, and not the entry
        // that ends the process.
        EXPECT_THAT(std::string(fatal->location.file),
                    ::testing::EndsWith("parse_command_line.cpp"));
        // The report must name the main thread and start the message on a new line after a colon.
        EXPECT_EXIT(enter_with(c), ::testing::ExitedWithCode(101),
                    AllOf(HasSubstr("thread 'main'"), HasSubstr(":\n" + c.message)));
    }
}

}  // namespace
}  // namespace quarrow::test::testing
