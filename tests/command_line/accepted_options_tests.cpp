// The settings of accepted command lines, field by field.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <sstream>

#include "command_line/command_line.hpp"
#include "parse_support.hpp"

namespace quarrow::test::testing {
namespace {

using std::chrono::milliseconds;

// Owned strings, so that the case table can use the variable names directly as keys of an
// Environment.
const std::string kGate(env::experimental);
const std::string kNoCapture(env::no_capture);
const std::string kShuffle(env::shuffle);
const std::string kSeed(env::shuffle_seed);
const std::string kUnit(env::time_unit);
const std::string kIntegration(env::time_integration);
const std::string kDoc(env::time_doc);

// Brackets around each item keep empty items and the borders between items visible: the items x
// and an empty text give {[x][]}, while an empty list gives {}.
std::string list_text(const std::vector<std::string>& items) {
    std::string text = "{";
    for (const std::string& item : items) {
        text += "[" + item + "]";
    }
    return text + "}";
}

// The counts are printed unrounded, so that two limits that differ by a single tick also differ in
// the text.
std::string limits_text(const DurationLimits& limits) {
    return std::to_string(limits.warn.count()) + "ns/" + std::to_string(limits.critical.count()) +
           "ns";
}

// Every field, so that a mismatch shows which one differs.
std::string describe(const RunOptions& o) {
    // Flags print as 0 or 1 and enums as their numbers. An optional without a value prints as
    // none, which keeps a logfile given as an empty path, shown as [], apart from no logfile at
    // all.
    std::ostringstream text;
    text << "filters=" << list_text(o.filters) << " exact=" << o.exact
         << " skip=" << list_text(o.skip) << " ignored=" << static_cast<int>(o.ignored)
         << " list=" << o.list << " bench=" << o.bench << " run_tests=" << o.run_tests
         << " force_run_in_process=" << o.force_run_in_process
         << " exclude_should_panic=" << o.exclude_should_panic << " fail_fast=" << o.fail_fast
         << " logfile=" << (o.logfile ? "[" + *o.logfile + "]" : "none")
         << " no_capture=" << o.no_capture << " show_output=" << o.show_output
         << " test_threads=" << (o.test_threads ? std::to_string(*o.test_threads) : "none")
         << " color=" << static_cast<int>(o.color) << " format=" << static_cast<int>(o.format);
    // Limits that hold only default times still print in full, because asking for times without
    // setting a variable must differ from not asking.
    if (o.time_limits) {
        text << " time_limits={ensure=" << o.time_limits->ensure_time
             << " unit=" << limits_text(o.time_limits->unit)
             << " integration=" << limits_text(o.time_limits->integration)
             << " doc=" << limits_text(o.time_limits->doc) << "}";
    } else {
        text << " time_limits=none";
    }
    text << " shuffle=" << o.shuffle
         << " shuffle_seed=" << (o.shuffle_seed ? std::to_string(*o.shuffle_seed) : "none");
    return text.str();
}

// One command line that must be accepted. expect gets a default RunOptions and applies only what
// the case changes, so a setting the case does not mention is still checked: it has to stay at its
// default.
struct AcceptedCase {
    std::vector<std::string> arguments;  // after the program name
    Environment environment;
    std::function<void(RunOptions&)> expect;  // changes from the defaults
};

// For cases whose arguments or variables leave the settings as they were, such as -q followed by
// --format pretty.
const auto defaults = [](RunOptions&) {};

// Takes milliseconds, the unit of the threshold variables; chrono converts them to the type of the
// fields implicitly, which it allows only without loss.
DurationLimits limits(std::int64_t warn_ms, std::int64_t critical_ms) {
    return {milliseconds(warn_ms), milliseconds(critical_ms)};
}

// The table is a static inside a function, built on the first call while the test runs, when the
// name constants above are already initialised. Later calls return the same table.
const std::vector<AcceptedCase>& accepted_cases() {
    static const std::vector<AcceptedCase> cases = {
        {{}, {}, defaults},
        {{"a", "--exact", "b", "-", "--", "--list", "-q", "--"},
         {},
         [](RunOptions& o) {
             // Options and filters may mix until the first bare --, which is dropped. After it
             // everything is a filter, even --list, -q and a second --. A lone - is a filter as
             // well.
             o.filters = {"a", "b", "-", "--list", "-q", "--"};
             o.exact = true;
         }},
        {{"--skip", "x", "--skip=-y", "--skip", "-z", "--skip", "--", "--skip="},
         {},
         [](RunOptions& o) {
             // --skip takes the next argument whatever it looks like, so -z and even -- are values
             // here, not an option and an end mark. --skip= adds an empty value.
             o.skip = {"x", "-y", "-z", "--", ""};
         }},
        {{"-q"}, {}, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
        {{"--quiet"}, {}, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
        {{"--q"}, {}, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
        {{"-q", "--format", "pretty"}, {}, defaults},
        {{"--format=pretty", "-q"}, {}, defaults},
        {{"--format", "terse"}, {}, [](RunOptions& o) { o.format = ReportFormat::Terse; }},
        {{"--include-ignored"}, {}, [](RunOptions& o) { o.ignored = IgnoredMode::Include; }},
        {{"--ignored"}, {}, [](RunOptions& o) { o.ignored = IgnoredMode::Only; }},
        {{"--bench"},
         {},
         [](RunOptions& o) {
             // --bench alone turns the tests off; with --test beside it, as in the row below,
             // run_tests keeps its default.
             o.bench = true;
             o.run_tests = false;
         }},
        {{"--bench", "--test"}, {}, [](RunOptions& o) { o.bench = true; }},
        {{"--test", "--list"}, {}, [](RunOptions& o) { o.list = true; }},
        {{"--logfile", "-run.log"}, {}, [](RunOptions& o) { o.logfile = "-run.log"; }},
        {{"--logfile="}, {}, [](RunOptions& o) { o.logfile = ""; }},
        {{"--show-output"}, {}, [](RunOptions& o) { o.show_output = true; }},
        {{"--test-threads", "+3"}, {}, [](RunOptions& o) { o.test_threads = 3; }},
        {{"--test-threads=007"}, {}, [](RunOptions& o) { o.test_threads = 7; }},
        {{"--test-threads", "18446744073709551615"},
         {},
         [](RunOptions& o) { o.test_threads = std::numeric_limits<std::uint64_t>::max(); }},
        {{"--color", "auto"}, {}, defaults},
        {{"--color=always"}, {}, [](RunOptions& o) { o.color = ColorMode::Always; }},
        {{"--color", "never"}, {}, [](RunOptions& o) { o.color = ColorMode::Never; }},
        // Capture: the flags win; the variable is on unless exactly "0".
        {{"--no-capture"}, {{kNoCapture, "0"}}, [](RunOptions& o) { o.no_capture = true; }},
        {{"--nocapture"}, {}, [](RunOptions& o) { o.no_capture = true; }},
        {{}, {{kNoCapture, "0"}}, defaults},
        {{}, {{kNoCapture, ""}}, [](RunOptions& o) { o.no_capture = true; }},
        {{}, {{kNoCapture, "no"}}, [](RunOptions& o) { o.no_capture = true; }},
        {{}, {{kNoCapture, "\x80"}}, defaults},
        // The gate opens with any valid switch value, and the ways of writing -Z.
        {{"-Z", "unstable-options", "--format", "json"},
         {{kGate, "0"}},
         [](RunOptions& o) { o.format = ReportFormat::Json; }},
        {{"--Z=unstable-options", "--format=junit"},
         {{kGate, ""}},
         [](RunOptions& o) { o.format = ReportFormat::Junit; }},
        {{"-qZunstable-options"},
         {{kGate, "1"}},
         [](RunOptions& o) { o.format = ReportFormat::Terse; }},
        {{"-Zunstable-options", "--force-run-in-process", "--exclude-should-panic", "--fail-fast"},
         {{kGate, "1"}},
         [](RunOptions& o) {
             o.force_run_in_process = true;
             o.exclude_should_panic = true;
             o.fail_fast = true;
         }},
        // Time limits: defaults, the variables, equal times, whole seconds and saturation.
        {{"-Zunstable-options", "--report-time"},
         {{kGate, "1"}},
         [](RunOptions& o) { o.time_limits = TimeLimits{}; }},
        {{"-Zunstable-options", "--ensure-time"},
         {{kGate, "1"}, {kUnit, "10,20"}, {kIntegration, "+1500,2000"}, {kDoc, "5,5"}},
         [](RunOptions& o) {
             // --ensure-time sets the first field to true. Each variable is read as warn time,
             // comma, critical time, in milliseconds, so +1500,2000 gives 1500 ms and 2000 ms.
             o.time_limits = TimeLimits{true, limits(10, 20), limits(1500, 2000), limits(5, 5)};
         }},
        {{"-Zunstable-options", "--report-time", "--ensure-time"},
         {{kGate, "1"}, {kUnit, "\xFF,1"}, {kDoc, "0,0"}},
         [](RunOptions& o) {
             // With both options given, ensure_time is true. The unit variable is not valid UTF-8
             // and the integration one is not set, so both keep their defaults of 50 and 100 ms
             // and of 500 and 1000 ms; 0,0 is a valid pair for doc.
             o.time_limits = TimeLimits{true, limits(50, 100), limits(500, 1000), limits(0, 0)};
         }},
        {{"-Zunstable-options", "--report-time"},
         {{kGate, "1"}, {kUnit, "18446744073709551615,18446744073709551615"}},
         [](RunOptions& o) {
             o.time_limits = TimeLimits{};
             // The largest unsigned 64-bit number of milliseconds does not fit a Duration, so both
             // times stop at its maximum and do not wrap round. Integration and doc keep their
             // defaults.
             o.time_limits->unit = {Duration::max(), Duration::max()};
         }},
        // Bad threshold values go unnoticed without the time options.
        {{"-Zunstable-options"}, {{kGate, "1"}, {kUnit, "x"}, {kDoc, "9,1"}}, defaults},
        // Shuffle and seed, from the options or, with the gate open, from the variables.
        {{"-Zunstable-options", "--shuffle"},
         {{kGate, "1"}, {kShuffle, "0"}},
         [](RunOptions& o) { o.shuffle = true; }},
        {{"-Zunstable-options"},
         {{kGate, "1"}, {kShuffle, ""}},
         [](RunOptions& o) { o.shuffle = true; }},
        {{"-Zunstable-options"}, {{kGate, "1"}, {kShuffle, "0"}}, defaults},
        {{"-Zunstable-options"}, {{kGate, "1"}, {kShuffle, "\xC0"}}, defaults},
        {{"-Zunstable-options", "--shuffle-seed", "+42"},
         {{kGate, "1"}, {kSeed, "not a number"}},
         [](RunOptions& o) { o.shuffle_seed = 42; }},
        {{"-Zunstable-options"},
         {{kGate, "1"}, {kSeed, "7"}},
         [](RunOptions& o) { o.shuffle_seed = 7; }},
        {{"-Zunstable-options"}, {{kGate, "1"}, {kSeed, "7\xFF"}}, defaults},
        {{}, {{kShuffle, "1"}, {kSeed, "not a number"}}, defaults},
    };
    return cases;
}

// Parses each row with its own fake environment and output capture, then compares the result with
// the defaults plus the changes of that row. A row that is not accepted is reported and skipped,
// so that the remaining rows still run.
TEST(AcceptedOptions, EachCaseGivesItsSettings) {
    // Without this, an empty table would pass with nothing checked.
    ASSERT_FALSE(accepted_cases().empty());
    for (const AcceptedCase& c : accepted_cases()) {
        RunOptions expected;
        c.expect(expected);
        SCOPED_TRACE("arguments: " + list_text(c.arguments));
        FakeEnvironment environment(c.environment);
        // The capture has to start before the parse, because the parser itself writes the
        // --logfile warning to standard output.
        StdoutCapture capture;
        const ParseOutcome outcome =
            parse_command_line(with_program(c.arguments), environment.lookup());
        const std::string written = capture.text();
        const auto* parsed = std::get_if<ParseRun>(&outcome);
        if (parsed == nullptr) {
            const auto* rejection = std::get_if<ParseRejected>(&outcome);
            ADD_FAILURE() << "not accepted: " << (rejection ? rejection->message : "help");
            continue;
        }
        EXPECT_EQ(describe(parsed->options), describe(expected));
        // The texts above make a mismatch readable; this uses the equality of RunOptions itself,
        // which does not depend on describe listing each field.
        EXPECT_TRUE(parsed->options == expected);
        // The warning is expected whenever a logfile is given, the empty path included; otherwise
        // the parser must write nothing.
        EXPECT_EQ(written, expected.logfile ? "warning: `--logfile` is deprecated" : "");
    }
}

// A list that lacks even the program name must be accepted and give plain defaults, since a parser
// that skips the first entry has nothing to skip here.
TEST(AcceptedOptions, AnEmptyListParsesLikeAProgramNameAlone) {
    FakeEnvironment environment;
    const ParseOutcome outcome = parse_command_line({}, environment.lookup());
    ASSERT_TRUE(std::holds_alternative<ParseRun>(outcome));
    EXPECT_TRUE(std::get<ParseRun>(outcome).options == RunOptions{});
}

}  // namespace
}  // namespace quarrow::test::testing
