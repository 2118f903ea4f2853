// Which environment variables the parser reads, in which order: only those the given options
// call for, each at most once.
#include <gtest/gtest.h>

#include "command_line/command_line.hpp"
#include "parse_support.hpp"

namespace quarrow::test::testing {
namespace {

const std::string kGate(env::experimental);
const std::string kNoCapture(env::no_capture);
const std::string kShuffle(env::shuffle);
const std::string kSeed(env::shuffle_seed);
const std::string kUnit(env::time_unit);
const std::string kIntegration(env::time_integration);
const std::string kDoc(env::time_doc);

// asked is the exact sequence of names looked up, so an extra read, a repeated one or a changed
// order each fail a case.
struct ReadCase {
    std::vector<std::string> arguments;  // after the program name
    Environment environment;
    std::vector<std::string> asked;
};

TEST(EnvironmentReads, OnlyTheVariablesTheOptionsCallFor) {
    // With the gate open the order is the three thresholds, shuffle, seed, then capture. An option
    // that already settles a value takes its variable out of that sequence: --shuffle removes
    // kShuffle, and --no-capture removes kNoCapture.
    const std::vector<ReadCase> cases = {
        {{}, {}, {kNoCapture}},
        {{"--no-capture"}, {}, {}},
        {{"--nocapture", "--list"}, {}, {}},
        {{"--bogus"}, {}, {}},
        {{"--help", "-Z", "unstable-options", "--report-time"}, {{kGate, "1"}}, {}},
        // A closed gate: nothing experimental is read, also when the variables are set.
        {{"--report-time"}, {{kUnit, "1,2"}}, {}},
        {{}, {{kShuffle, "1"}, {kSeed, "3"}}, {kNoCapture}},
        {{"-Z", "unstable-options"}, {}, {kGate}},
        {{"-Z", "bogus"}, {{kGate, "1"}}, {kGate}},
        {{"-Zunstable-options"}, {{kGate, "1"}}, {kGate, kShuffle, kSeed, kNoCapture}},
        {{"-Zunstable-options", "--shuffle", "--shuffle-seed", "1", "--no-capture"},
         {{kGate, "1"}},
         {kGate}},
        {{"-Zunstable-options", "--report-time"},
         {{kGate, "1"}},
         {kGate, kUnit, kIntegration, kDoc, kShuffle, kSeed, kNoCapture}},
        {{"-Zunstable-options", "--ensure-time", "--shuffle"},
         {{kGate, "1"}},
         {kGate, kUnit, kIntegration, kDoc, kSeed, kNoCapture}},
        // The failing step ends the reading.
        {{"-Zunstable-options", "--shuffle-seed", "x"}, {{kGate, "1"}}, {kGate, kShuffle}},
        {{"--test-threads", "0"}, {}, {kNoCapture}},
    };
    // The last two rows show how late a bad option value is found: a bad seed stops the parse
    // after the shuffle variable was read, and a thread count of 0 only after the capture
    // variable.
    for (const ReadCase& c : cases) {
        std::string arguments;
        for (const std::string& argument : c.arguments) {
            arguments += " [" + argument + "]";
        }
        SCOPED_TRACE("arguments:" + arguments);
        FakeEnvironment environment(c.environment);
        // Keeps the parser's own output, such as help, out of the test log; text and outcome are
        // dropped because only the reads matter.
        StdoutCapture capture;
        (void)parse_command_line(with_program(c.arguments), environment.lookup());
        (void)capture.text();
        EXPECT_EQ(environment.asked(), c.asked);
    }
}

}  // namespace
}  // namespace quarrow::test::testing
