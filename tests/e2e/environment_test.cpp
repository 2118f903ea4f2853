// Every environment variable of the runner set to an empty value, to "0", to a huge number and to
// bytes that are not UTF-8, each with the options that make the runner read it: the documented
// message or default, never a crash or a hang.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fault_fixture_run.hpp"

namespace quarrow::testing {
namespace {

const std::string kHuge = "18446744073709551615";    // the largest 64-bit number
const std::string kTooBig = "18446744073709551616";  // one more
const std::string kNotUtf8 = "\xFF\xFE";
// Every run here selects one test.
const std::string kFilteredOut = std::to_string(kFixtureTests - 1) + " filtered out";

// What one case expects of standard output: the whole text, a pattern for the whole text, or
// a text that starts and ends as given (around a stack trace).
struct Expected {
    enum class Kind { Exact, Pattern, Around };
    // Implicit, so that a case can give the whole output as a plain string.
    Expected(std::string whole) : text(std::move(whole)) {}
    Expected(std::string text, Kind kind, std::string end = {})
        : text(std::move(text)), kind(kind), end(std::move(end)) {}
    std::string text;
    Kind kind = Kind::Exact;
    std::string end;  // for Around
};

using Variables = std::map<std::string, std::optional<std::string>>;

struct EnvCase {
    EnvCase(std::string variable, std::string value, std::vector<std::string> args, int exit_code,
            Expected out, std::string err, Variables also = {})
        : variable(std::move(variable)),
          value(std::move(value)),
          args(std::move(args)),
          exit_code(exit_code),
          out(std::move(out)),
          err(std::move(err)),
          also(std::move(also)) {}
    std::string variable;
    std::string value;
    std::vector<std::string> args;
    int exit_code;
    Expected out;
    std::string err;
    Variables also;  // further variables of the case
};

const std::string kPassesReport =
    "\nrunning 1 test\ntest env_passes ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; "
    "0 measured; " +
    kFilteredOut + "; finished in {time}\n\n";

std::string seeded_report(const std::string& seed) {
    return "\nrunning 1 test (shuffle seed: " + seed +
           ")\ntest env_passes ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 "
           "measured; " +
           kFilteredOut + "; finished in {time}\n\n";
}

const std::string kShuffledByTheClock =
    "\nrunning 1 test \\(shuffle seed: [0-9]+\\)\ntest env_passes \\.\\.\\. ok\n\ntest result: "
    "ok\\. "
    "1 passed; 0 failed; 0 ignored; 0 measured; " +
    kFilteredOut + "; finished in \\{time\\}\n\n";

const std::string kTimedReport =
    "\nrunning 1 test\ntest env_passes ... ok <{time}>\n\ntest result: ok. 1 passed; 0 failed; 0 "
    "ignored; 0 measured; " +
    kFilteredOut + "; finished in {time}\n\n";

const std::string kTimeLimitExceededReport =
    "\nrunning 1 test\ntest env_passes ... FAILED (time limit exceeded) <{time}>\n\nfailures (time "
    "limit exceeded):\n\nfailures (time limit exceeded):\n    env_passes\n\ntest result: FAILED. 0 "
    "passed; 1 failed; 0 ignored; 0 measured; " +
    kFilteredOut + "; finished in {time}\n\n";

std::string failure_report(const std::string& thread) {
    return "\nthread '" + thread +
           "' ({tid}) panicked at {location}:\nassertion `left == right` failed\n  left: 2\n "
           "right: 3\n";
}
const std::string kFailureReport = failure_report("env_prints_and_fails");

const std::string kFailureSummary =
    "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; " + kFilteredOut +
    "; "
    "finished in {time}\n\n";

// env_prints_and_fails with its output captured: the output and report in the failures section.
// The report names the thread the test ran on.
std::string captured_failure(const std::string& thread) {
    return "\nrunning 1 test\ntest env_prints_and_fails ... FAILED\n\nfailures:\n\n---- "
           "env_prints_and_fails stdout ----\nprinted by env_prints_and_fails\n" +
           failure_report(thread) + kBacktraceNote + "\n\nfailures:\n    env_prints_and_fails\n" +
           kFailureSummary;
}
const std::string kCapturedFailure = captured_failure("env_prints_and_fails");

// The same with capture off: the output on standard output as printed, the report on standard
// error.
const std::string kUncapturedFailure =
    "\nrunning 1 test\ntest env_prints_and_fails ... printed by env_prints_and_fails\nFAILED\n\n"
    "failures:\n\nfailures:\n    env_prints_and_fails\n" +
    kFailureSummary;

// The captured failure followed by a stack trace instead of the note: the text around the trace.
const std::string kBeforeTrace =
    "\nrunning 1 test\ntest env_prints_and_fails ... FAILED\n\nfailures:\n\n---- "
    "env_prints_and_fails stdout ----\nprinted by env_prints_and_fails\n" +
    kFailureReport + "stack backtrace:\n";
const std::string kAfterTrace = "\n\nfailures:\n    env_prints_and_fails\n" + kFailureSummary;
const Expected kTraced(kBeforeTrace, Expected::Kind::Around, kAfterTrace);

// A failure raised on the runner's own thread.
std::string runner_failure(const std::string& message) {
    return "\nthread 'main' ({tid}) panicked at {location}:\n" + message + "\n" + kBacktraceNote;
}

std::vector<std::string> gated(std::vector<std::string> args) {
    args.insert(args.begin(), "-Zunstable-options");
    return args;
}

std::vector<EnvCase> cases() {
    const std::vector<std::string> one_thread = {"--test-threads", "1", "env_passes"};
    const std::vector<std::string> failing = {"--test-threads", "1", "env_prints_and_fails"};
    const std::vector<std::string> report_time =
        gated({"--report-time", "--test-threads", "1", "env_passes"});
    const std::vector<std::string> ensure_time =
        gated({"--ensure-time", "--test-threads", "1", "env_passes"});
    const Variables gate_open = {{"QUARROW_EXPERIMENTAL", "1"}};

    std::vector<EnvCase> all = {
        // The experimental switch opens the gate with any text, also an empty one or "0".
        {"QUARROW_EXPERIMENTAL", "", gated(one_thread), 0, {kPassesReport}, ""},
        {"QUARROW_EXPERIMENTAL", "0", gated(one_thread), 0, {kPassesReport}, ""},
        {"QUARROW_EXPERIMENTAL", kHuge, gated(one_thread), 0, {kPassesReport}, ""},
        {"QUARROW_EXPERIMENTAL",
         kNotUtf8,
         gated(one_thread),
         101,
         {""},
         "error: the option `Z` is only accepted on the nightly compiler\n"},

        // Capture goes off for any text but "0", an empty value included.
        {"QUARROW_TEST_NOCAPTURE",
         "",
         failing,
         101,
         {kUncapturedFailure},
         kFailureReport + kBacktraceNote},
        {"QUARROW_TEST_NOCAPTURE", "0", failing, 101, {kCapturedFailure}, ""},
        {"QUARROW_TEST_NOCAPTURE",
         kHuge,
         failing,
         101,
         {kUncapturedFailure},
         kFailureReport + kBacktraceNote},
        {"QUARROW_TEST_NOCAPTURE", kNotUtf8, failing, 101, {kCapturedFailure}, ""},

        // Shuffling is on for any text but "0"; a seed then comes from the clock.
        {"QUARROW_TEST_SHUFFLE", "", gated(one_thread), 0,
         Expected(kShuffledByTheClock, Expected::Kind::Pattern), "", gate_open},
        {"QUARROW_TEST_SHUFFLE", "0", gated(one_thread), 0, {kPassesReport}, "", gate_open},
        {"QUARROW_TEST_SHUFFLE", kHuge, gated(one_thread), 0,
         Expected(kShuffledByTheClock, Expected::Kind::Pattern), "", gate_open},
        {"QUARROW_TEST_SHUFFLE", kNotUtf8, gated(one_thread), 0, {kPassesReport}, "", gate_open},

        // The seed must be a 64-bit number; text that is not UTF-8 counts as no seed.
        {"QUARROW_TEST_SHUFFLE_SEED",
         "",
         gated(one_thread),
         101,
         {""},
         runner_failure("QUARROW_TEST_SHUFFLE_SEED is ``, should be a number."),
         gate_open},
        {"QUARROW_TEST_SHUFFLE_SEED",
         "0",
         gated(one_thread),
         0,
         {seeded_report("0")},
         "",
         gate_open},
        {"QUARROW_TEST_SHUFFLE_SEED",
         kHuge,
         gated(one_thread),
         0,
         {seeded_report(kHuge)},
         "",
         gate_open},
        {"QUARROW_TEST_SHUFFLE_SEED",
         kTooBig,
         gated(one_thread),
         101,
         {""},
         runner_failure("QUARROW_TEST_SHUFFLE_SEED is `" + kTooBig + "`, should be a number."),
         gate_open},
        {"QUARROW_TEST_SHUFFLE_SEED",
         kNotUtf8,
         gated(one_thread),
         0,
         {kPassesReport},
         "",
         gate_open},

        // The thread count must be a positive 64-bit number; text that is not UTF-8 leaves the
        // choice to the processor count. The largest count starts every test at once.
        {"QUARROW_TEST_THREADS",
         "",
         {"env_passes"},
         101,
         {""},
         runner_failure("QUARROW_TEST_THREADS is ``, should be a positive integer.")},
        {"QUARROW_TEST_THREADS",
         "0",
         {"env_passes"},
         101,
         {""},
         runner_failure("QUARROW_TEST_THREADS is `0`, should be a positive integer.")},
        {"QUARROW_TEST_THREADS", kHuge, {"env_passes"}, 0, {kPassesReport}, ""},
        {"QUARROW_TEST_THREADS",
         kTooBig,
         {"env_passes"},
         101,
         {""},
         runner_failure("QUARROW_TEST_THREADS is `" + kTooBig +
                        "`, should be a positive integer.")},
        {"QUARROW_TEST_THREADS", kNotUtf8, {"env_passes"}, 0, {kPassesReport}, ""},

        // The hard time limit follows the thread count's rules; a limit no test reaches changes
        // nothing.
        {"QUARROW_TEST_TIMEOUT",
         "",
         {"env_passes"},
         101,
         {""},
         runner_failure("QUARROW_TEST_TIMEOUT is ``, should be a positive integer.")},
        {"QUARROW_TEST_TIMEOUT",
         "0",
         {"env_passes"},
         101,
         {""},
         runner_failure("QUARROW_TEST_TIMEOUT is `0`, should be a positive integer.")},
        {"QUARROW_TEST_TIMEOUT", kHuge, {"env_passes"}, 0, {kPassesReport}, ""},
        {"QUARROW_TEST_TIMEOUT",
         kTooBig,
         {"env_passes"},
         101,
         {""},
         runner_failure("QUARROW_TEST_TIMEOUT is `" + kTooBig +
                        "`, should be a positive integer.")},
        {"QUARROW_TEST_TIMEOUT", kNotUtf8, {"env_passes"}, 0, {kPassesReport}, ""},

        // Stack sizes: anything that is not a byte count gives the default; a stack too large
        // to allocate is a temporary resource limit, so the test runs on the runner's own
        // thread. (The smallest stacks: review_faults_test.cpp.)
        {"QUARROW_MIN_STACK", "", failing, 101, {kCapturedFailure}, ""},
        {"QUARROW_MIN_STACK", kHuge, failing, 101, {captured_failure("main")}, ""},
        {"QUARROW_MIN_STACK", kNotUtf8, failing, 101, {kCapturedFailure}, ""},

        // Only "0" (or no value) leaves stack traces off.
        {"QUARROW_BACKTRACE", "", failing, 101, kTraced, ""},
        {"QUARROW_BACKTRACE", "0", failing, 101, {kCapturedFailure}, ""},
        {"QUARROW_BACKTRACE", kHuge, failing, 101, kTraced, ""},
        {"QUARROW_BACKTRACE", kNotUtf8, failing, 101, kTraced, ""},

        // A terminal type without an entry gives plain text, whatever the colour option says.
        {"TERM",
         "",
         {"--color", "always", "--test-threads", "1", "env_passes"},
         0,
         {kPassesReport},
         ""},
        {"TERM",
         "0",
         {"--color", "always", "--test-threads", "1", "env_passes"},
         0,
         {kPassesReport},
         ""},
        {"TERM",
         kHuge,
         {"--color", "always", "--test-threads", "1", "env_passes"},
         0,
         {kPassesReport},
         ""},
        {"TERM",
         kNotUtf8,
         {"--color", "always", "--test-threads", "1", "env_passes"},
         0,
         {kPassesReport},
         ""},

        // Sharding needs both variables as numbers, the index below the total. Position 0 of
        // the two env_ tests is env_passes.
        {"TEST_TOTAL_SHARDS",
         "",
         {"--test-threads", "1", "env_"},
         101,
         {""},
         "error: TEST_TOTAL_SHARDS is ``, should be a number (cannot parse integer from empty "
         "string)\n",
         {{"TEST_SHARD_INDEX", "0"}}},
        {"TEST_TOTAL_SHARDS",
         "0",
         {"--test-threads", "1", "env_"},
         101,
         {""},
         "error: TEST_TOTAL_SHARDS must not be 0\n",
         {{"TEST_SHARD_INDEX", "0"}}},
        {"TEST_TOTAL_SHARDS",
         kHuge,
         {"--test-threads", "1", "env_"},
         0,
         {kPassesReport},
         "",
         {{"TEST_SHARD_INDEX", "0"}}},
        {"TEST_TOTAL_SHARDS",
         kNotUtf8,
         {"--test-threads", "1", "env_"},
         101,
         {""},
         "error: TEST_TOTAL_SHARDS is `" + kNotUtf8 + "`, should be a number (not valid text)\n",
         {{"TEST_SHARD_INDEX", "0"}}},
        {"TEST_SHARD_INDEX",
         "",
         {"--test-threads", "1", "env_"},
         101,
         {""},
         "error: TEST_SHARD_INDEX is ``, should be a number (cannot parse integer from empty "
         "string)\n",
         {{"TEST_TOTAL_SHARDS", "2"}}},
        {"TEST_SHARD_INDEX",
         "0",
         {"--test-threads", "1", "env_"},
         0,
         {kPassesReport},
         "",
         {{"TEST_TOTAL_SHARDS", "2"}}},
        {"TEST_SHARD_INDEX",
         kHuge,
         {"--test-threads", "1", "env_"},
         101,
         {""},
         "error: TEST_SHARD_INDEX (" + kHuge + ") must be less than TEST_TOTAL_SHARDS (2)\n",
         {{"TEST_TOTAL_SHARDS", "2"}}},
        {"TEST_SHARD_INDEX",
         kNotUtf8,
         {"--test-threads", "1", "env_"},
         101,
         {""},
         "error: TEST_SHARD_INDEX is `" + kNotUtf8 + "`, should be a number (not valid text)\n",
         {{"TEST_TOTAL_SHARDS", "2"}}},
    };

    // A test engine's filter is one more filter: under --exact none of these values names a test,
    // so env_passes alone runs. Its premature-exit file is created in the working folder and
    // removed again at the normal end; an empty value names none.
    for (const std::string& value : {std::string(), std::string("0"), kHuge, kNotUtf8}) {
        all.push_back({"TESTBRIDGE_TEST_ONLY",
                       value,
                       {"--test-threads", "1", "--exact", "env_passes"},
                       0,
                       {kPassesReport},
                       ""});
        all.push_back({"TEST_PREMATURE_EXIT_FILE",
                       value,
                       {"--test-threads", "1", "--exact", "env_passes"},
                       0,
                       {kPassesReport},
                       ""});
    }

    // The three time thresholds, read only with --report-time or --ensure-time.
    for (const std::string variable :
         {"QUARROW_TEST_TIME_UNIT", "QUARROW_TEST_TIME_INTEGRATION", "QUARROW_TEST_TIME_DOC"}) {
        const std::string no_comma = "Duration variable " + variable +
                                     " expected to have 2 numbers separated by comma, but got ";
        all.push_back({variable, "", report_time, 101, {""}, runner_failure(no_comma), gate_open});
        all.push_back(
            {variable, "0", report_time, 101, {""}, runner_failure(no_comma + "0"), gate_open});
        all.push_back(
            {variable, kHuge, report_time, 101, {""}, runner_failure(no_comma + kHuge), gate_open});
        all.push_back(
            {variable, kHuge + "," + kHuge, report_time, 0, {kTimedReport}, "", gate_open});
        all.push_back({variable, kNotUtf8, report_time, 0, {kTimedReport}, "", gate_open});
    }
    // env_passes is an integration test: its critical limit decides --ensure-time.
    all.push_back({"QUARROW_TEST_TIME_INTEGRATION",
                   "0,0",
                   ensure_time,
                   101,
                   {kTimeLimitExceededReport},
                   "",
                   gate_open});
    all.push_back({"QUARROW_TEST_TIME_INTEGRATION",
                   kHuge + "," + kHuge,
                   ensure_time,
                   0,
                   {kTimedReport},
                   "",
                   gate_open});
    return all;
}

std::string printable(const std::string& value) {
    std::string text;
    for (const unsigned char c : value) {
        if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return "\"" + text + "\"";
}

TEST(EnvironmentVariables, EmptyZeroHugeAndNotUtf8) {
    const std::vector<EnvCase> all = cases();
    ASSERT_FALSE(all.empty());
    for (const EnvCase& c : all) {
        ProcessOptions options;
        options.env = c.also;
        options.env[c.variable] = c.value;
        options.timeout = std::chrono::seconds(60);
        const ProcessResult r = run_fault_fixture(c.args, options);
        const std::string label = c.variable + "=" + printable(c.value);
        EXPECT_FALSE(r.timed_out) << label;
        EXPECT_EQ(r.signal, 0) << label;
        EXPECT_EQ(r.exit_code, c.exit_code) << label << "\n" << r.err;
        const std::string out = normalize_all(r.out);
        switch (c.out.kind) {
            case Expected::Kind::Exact:
                EXPECT_EQ(out, c.out.text) << label;
                break;
            case Expected::Kind::Pattern:
                EXPECT_TRUE(std::regex_match(out, std::regex(c.out.text))) << label << "\n" << out;
                break;
            case Expected::Kind::Around:
                EXPECT_EQ(out.substr(0, c.out.text.size()), c.out.text) << label;
                ASSERT_GE(out.size(), c.out.text.size() + c.out.end.size()) << label;
                EXPECT_EQ(out.substr(out.size() - c.out.end.size()), c.out.end) << label;
                EXPECT_EQ(out.find(kBacktraceNote), std::string::npos) << label;
                break;
        }
        EXPECT_EQ(normalize_all(r.err), c.err) << label;
    }
}

}  // namespace
}  // namespace quarrow::testing
