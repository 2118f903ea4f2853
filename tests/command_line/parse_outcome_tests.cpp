// Which outcome the parser gives and with which message, walking the validation order: when
// several things are wrong, only the first in that order is reported.
#include <gtest/gtest.h>

#include "command_line/command_line.hpp"
#include "parse_support.hpp"

namespace quarrow::test::testing {
namespace {

// These stand for the alternatives ParseRun, ParseHelpShown and ParseRejected, which the test
// below maps one by one.
enum class Kind { Run, Help, Rejected };

// One command line with the outcome it must give. The message is compared only when the kind is
// Rejected, so the other kinds leave it empty.
struct OutcomeCase {
    std::vector<std::string> arguments;  // after the program name
    // The variables the parser is shown through the lookup, instead of those of the test process.
    Environment environment;
    Kind kind;
    std::string message;  // for Rejected
};

// The variable opens the gate by being present with valid text, not by its value: "", "0" and "1"
// all open it, while "\xFF", which is not UTF-8, counts as closed. It is not enough alone. With
// "1" set but no -Z unstable-options, --fail-fast is still rejected. With the gate closed, -Z
// bogus gets the nightly message, and its value is judged only once the gate is open.
const std::string kGate(env::experimental);

// The environment defaults to empty in these three helpers, so the experimental gate is closed
// unless a case opens it.
OutcomeCase run(std::vector<std::string> arguments, Environment environment = {}) {
    return {std::move(arguments), std::move(environment), Kind::Run, {}};
}
OutcomeCase help(std::vector<std::string> arguments, Environment environment = {}) {
    return {std::move(arguments), std::move(environment), Kind::Help, {}};
}
// The parameters put the message before the environment, the reverse of the fields in OutcomeCase,
// so the braces below have to reorder them.
OutcomeCase rejected(std::vector<std::string> arguments, std::string message,
                     Environment environment = {}) {
    return {std::move(arguments), std::move(environment), Kind::Rejected, std::move(message)};
}

// This wording is for flags. An option that takes a value, such as shuffle-seed, says "option"
// instead, so its case spells the message out.
std::string nightly_flag(const std::string& name) {
    return "The \"" + name +
           "\" flag is only accepted on the nightly compiler with -Z unstable-options";
}

// The groups follow the order of validation, and cases with two faults pin which comes first:
// tokenising, repeated options, help, the -Z gate, the experimental flags, the shuffle seed, the
// ignored modes, the thread count, the colour and last the format. For example, a bad --color
// together with --test-threads 0 reports the thread count, and a bad --format together with a bad
// --color reports the colour. A new check needs such a pair against its neighbours.
const std::vector<OutcomeCase>& outcome_cases() {
    // Several tokenising rules show only through the results. Letters after one dash form a
    // cluster, so -qxh fails at x. The rest of a cluster can be a value, as in -Zb. Two dashes
    // also reach short names, so --h is help. An option that needs a value takes the next argument
    // even if it starts with a dash, so in --skip --help no help is requested. Messages use the
    // primary name for a repetition, quiet for -qq, but the name as typed for an unexpected value,
    // h for --h=1.
    static const std::vector<OutcomeCase> cases = {
        // Tokenising.
        rejected({"--bogus"}, "Unrecognized option: 'bogus'"),
        rejected({"--bogus=3"}, "Unrecognized option: 'bogus'"),
        rejected({"---list"}, "Unrecognized option: '-list'"),
        rejected({"--=x"}, "Unrecognized option: ''"),
        rejected({"--LIST"}, "Unrecognized option: 'LIST'"),
        rejected({"--lis"}, "Unrecognized option: 'lis'"),
        rejected({"-qxh"}, "Unrecognized option: 'x'"),
        rejected({"-\xC3\xA9"}, "Unrecognized option: '\xC3\xA9'"),
        rejected({"--list=yes"}, "Option 'list' does not take an argument"),
        rejected({"--help="}, "Option 'help' does not take an argument"),
        rejected({"--h=1"}, "Option 'h' does not take an argument"),
        rejected({"--skip"}, "Argument to option 'skip' missing"),
        rejected({"--list", "-Z"}, "Argument to option 'Z' missing"),
        rejected({"-qZ"}, "Argument to option 'Z' missing"),
        rejected({"--Z"}, "Argument to option 'Z' missing"),
        rejected({"--list", "--list"}, "Option 'list' given more than once"),
        rejected({"-q", "--quiet"}, "Option 'quiet' given more than once"),
        rejected({"-qq"}, "Option 'quiet' given more than once"),
        rejected({"-Z", "a", "-Zb"}, "Option 'Z' given more than once"),
        rejected({"--nocapture", "--nocapture"}, "Option 'nocapture' given more than once"),
        rejected({"--no-capture", "--nocapture", "--no-capture"},
                 "Option 'no-capture' given more than once"),
        // Repetitions are examined in declaration order, after the whole list has been read.
        rejected({"--test-threads", "2", "--list", "--test-threads", "3", "--list"},
                 "Option 'list' given more than once"),
        rejected({"--list", "--list", "--bogus"}, "Unrecognized option: 'bogus'"),
        rejected({"--list", "--list", "--skip"}, "Argument to option 'skip' missing"),
        // Tokenising errors beat help; help beats everything after it.
        rejected({"--help", "--bogus"}, "Unrecognized option: 'bogus'"),
        rejected({"-h", "--list=1"}, "Option 'list' does not take an argument"),
        rejected({"--help", "-h"}, "Option 'help' given more than once"),
        help({"--help"}),
        help({"-h"}),
        help({"--h"}),
        help({"-qh"}),
        help({"filter", "--help", "--format", "json"}),
        help({"-h", "-Z", "bogus", "--test-threads", "0", "--color", "x", "--shuffle"}),
        help({"-h", "--include-ignored", "--ignored"}),
        run({"--skip", "--help"}),
        run({"--", "--help"}),
        // The experimental gate.
        rejected({"-Z", "unstable-options"},
                 "the option `Z` is only accepted on the nightly compiler"),
        rejected({"-Z", "unstable-options"},
                 "the option `Z` is only accepted on the nightly compiler", {{kGate, "\xFF"}}),
        rejected({"-Z", "bogus", "--force-run-in-process"},
                 "the option `Z` is only accepted on the nightly compiler"),
        rejected({"-Z", "bogus"}, "Unrecognized option to `Z`", {{kGate, "1"}}),
        rejected({"-Z", "Unstable-options"}, "Unrecognized option to `Z`", {{kGate, ""}}),
        rejected({"-Z", "", "--fail-fast"}, "Unrecognized option to `Z`", {{kGate, "0"}}),
        run({"-Z", "unstable-options"}, {{kGate, ""}}),
        // Experimental flags with the gate closed, in their order.
        rejected({"--force-run-in-process"}, nightly_flag("force-run-in-process")),
        rejected({"--exclude-should-panic"}, nightly_flag("exclude-should-panic")),
        rejected({"--fail-fast"}, nightly_flag("fail-fast")),
        rejected({"--report-time"}, nightly_flag("report-time")),
        rejected({"--ensure-time"}, nightly_flag("ensure-time")),
        rejected({"--ensure-time", "--report-time", "--fail-fast", "--exclude-should-panic",
                  "--force-run-in-process"},
                 nightly_flag("force-run-in-process")),
        rejected({"--ensure-time", "--report-time", "--fail-fast", "--exclude-should-panic"},
                 nightly_flag("exclude-should-panic")),
        rejected({"--ensure-time", "--fail-fast"}, nightly_flag("fail-fast")),
        rejected({"--ensure-time", "--report-time"}, nightly_flag("report-time")),
        rejected({"--fail-fast"}, nightly_flag("fail-fast"), {{kGate, "1"}}),
        // Shuffle and its seed.
        rejected({"--shuffle", "--ensure-time"}, nightly_flag("ensure-time")),
        rejected({"--shuffle-seed", "1", "--shuffle"}, nightly_flag("shuffle")),
        rejected({"--shuffle-seed", "x"},
                 "The \"shuffle-seed\" option is only accepted on the nightly compiler with -Z "
                 "unstable-options"),
        rejected({"-Zunstable-options", "--shuffle-seed", "x"},
                 "argument for --shuffle-seed must be a number (error: invalid digit found in "
                 "string)",
                 {{kGate, "1"}}),
        rejected({"-Zunstable-options", "--shuffle-seed="},
                 "argument for --shuffle-seed must be a number (error: cannot parse integer from "
                 "empty string)",
                 {{kGate, "1"}}),
        rejected({"-Zunstable-options", "--shuffle-seed", "18446744073709551616"},
                 "argument for --shuffle-seed must be a number (error: number too large to fit "
                 "in target type)",
                 {{kGate, "1"}}),
        rejected({"-Zunstable-options", "--shuffle-seed", "-1", "--include-ignored", "--ignored"},
                 "argument for --shuffle-seed must be a number (error: invalid digit found in "
                 "string)",
                 {{kGate, "1"}}),
        // Ignored mode.
        rejected({"--include-ignored", "--ignored"},
                 "the options --include-ignored and --ignored are mutually exclusive"),
        rejected({"--test-threads", "0", "--ignored", "--include-ignored"},
                 "the options --include-ignored and --ignored are mutually exclusive"),
        // Thread count under the number rule.
        rejected({"--test-threads", "0"}, "argument for --test-threads must not be 0"),
        rejected({"--test-threads", "00"}, "argument for --test-threads must not be 0"),
        rejected({"--test-threads=+0"}, "argument for --test-threads must not be 0"),
        rejected({"--test-threads", "-1"},
                 "argument for --test-threads must be a number > 0 (error: invalid digit found "
                 "in string)"),
        rejected({"--test-threads", "+"},
                 "argument for --test-threads must be a number > 0 (error: invalid digit found "
                 "in string)"),
        rejected({"--test-threads", " 1"},
                 "argument for --test-threads must be a number > 0 (error: invalid digit found "
                 "in string)"),
        rejected({"--test-threads="},
                 "argument for --test-threads must be a number > 0 (error: cannot parse integer "
                 "from empty string)"),
        rejected({"--test-threads", "18446744073709551616"},
                 "argument for --test-threads must be a number > 0 (error: number too large to "
                 "fit in target type)"),
        rejected({"--color", "x", "--test-threads", "0"},
                 "argument for --test-threads must not be 0"),
        // Colour.
        rejected({"--color", "AUTO"},
                 "argument for --color must be auto, always, or never (was AUTO)"),
        rejected({"--color="}, "argument for --color must be auto, always, or never (was )"),
        rejected({"--format", "x", "--color", " never"},
                 "argument for --color must be auto, always, or never (was  never)"),
        // Format.
        rejected({"--format", "json"},
                 "The \"json\" format is only accepted on the nightly compiler with -Z "
                 "unstable-options"),
        rejected({"--format=junit"},
                 "The \"junit\" format is only accepted on the nightly compiler with -Z "
                 "unstable-options",
                 {{kGate, "1"}}),
        rejected({"--format", "JSON"},
                 "argument for --format must be pretty, terse, json or junit (was JSON)"),
        rejected({"-q", "--format="},
                 "argument for --format must be pretty, terse, json or junit (was )"),
        rejected({"-Zunstable-options", "--format", "xml"},
                 "argument for --format must be pretty, terse, json or junit (was xml)",
                 {{kGate, "1"}}),
        run({"-Zunstable-options", "--format", "json"}, {{kGate, "1"}}),
    };
    // The list is a function-local static, built once on the first call, so the reference stays
    // valid for as long as the tests run.
    return cases;
}

// Brackets mark where each argument and value begins and ends, so an empty one or a leading space,
// as in " never", can be seen in the trace.
std::string describe(const OutcomeCase& c) {
    std::string text = "arguments:";
    for (const std::string& argument : c.arguments) {
        text += " [" + argument + "]";
    }
    for (const auto& [name, value] : c.environment) {
        text += " " + name + "=[" + value + "]";
    }
    return text;
}

TEST(ParseOutcome, EachCaseGivesItsOutcomeAndWritesOnlyHelp) {
    // With an empty list the loop would check nothing and the test would still pass.
    ASSERT_FALSE(outcome_cases().empty());
    for (const OutcomeCase& c : outcome_cases()) {
        // The trace lasts until the end of this loop pass, so a failure in the branches below says
        // which case it came from.
        SCOPED_TRACE(describe(c));
        FakeEnvironment environment(c.environment);
        // The capture starts before the parse because the parser itself writes the help. Its text
        // is taken before the first expectation, so nothing gtest prints about a failure can get
        // into the compared text.
        StdoutCapture capture;
        // Cases leave out the program name, so it is added here. Otherwise the first real argument
        // would be taken for it.
        const ParseOutcome outcome =
            parse_command_line(with_program(c.arguments), environment.lookup());
        const std::string written = capture.text();
        // The branches check stdout as well as the outcome: a run or a rejection must leave it
        // empty, so a rejection's message travels in the result and is not printed there by the
        // parser.
        switch (c.kind) {
            case Kind::Run:
                EXPECT_TRUE(std::holds_alternative<ParseRun>(outcome));
                EXPECT_EQ(written, "");
                break;
            case Kind::Help:
                EXPECT_TRUE(std::holds_alternative<ParseHelpShown>(outcome));
                // The whole text is compared, including the program name in it, so partial or
                // doubled help fails too.
                EXPECT_EQ(written, help_text("scheduler_tests"));
                break;
            case Kind::Rejected:
                // get_if gives null for another alternative, where std::get would throw and end
                // the loop. The mismatch is recorded as an ordinary failure and the remaining
                // cases still run.
                if (const auto* rejection = std::get_if<ParseRejected>(&outcome)) {
                    EXPECT_EQ(rejection->message, c.message);
                } else {
                    ADD_FAILURE() << "not rejected; expected: " << c.message;
                }
                EXPECT_EQ(written, "");
                break;
        }
    }
}

TEST(ParseOutcome, HelpThatCannotBeWrittenIsRejected) {
    // This test keeps no copy of the old stdout before dup2 replaces it, so the capture is set up
    // first, and text() is called right after the parse, ahead of the checks that may print.
    StdoutCapture capture;
    // On Linux /dev/full opens normally but fails each write with ENOSPC. After dup2 descriptor 1
    // refers to it too, so the descriptor opened here can be closed at once.
    const int full = ::open("/dev/full", O_WRONLY);
    // Stopping here matters: with -1, dup2 would fail and leave stdout as it was, and the help
    // would be written without an error.
    ASSERT_GE(full, 0);
    ::dup2(full, STDOUT_FILENO);
    ::close(full);
    FakeEnvironment environment;
    // -h alone is a valid request, so a rejection can come only from the failed write. Output may
    // be buffered, so the parser has to notice an error that appears as late as the flush.
    const ParseOutcome outcome = parse_command_line(with_program({"-h"}), environment.lookup());
    (void)capture.text();
    const auto* rejection = std::get_if<ParseRejected>(&outcome);
    // This must be an ASSERT, because the next check dereferences the pointer, which is null if
    // the parser reported help as shown.
    ASSERT_NE(rejection, nullptr);
    // 28 is the value of ENOSPC on Linux, and the words before it are the system's text for that
    // error. The message has to carry both, so errno must survive from the failed write until the
    // message is built.
    EXPECT_EQ(rejection->message,
              "io error when printing help: No space left on device (os error 28)");
}

}  // namespace
}  // namespace quarrow::test::testing
