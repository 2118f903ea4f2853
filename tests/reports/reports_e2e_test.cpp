// The JSON stream and the JUnit document as the real executables write them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "checkers/json_checker.hpp"
#include "checkers/xml_checker.hpp"
#include "external_tools.hpp"
#include "support/files.hpp"
#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

// Starts the scheduler suite and the report fixture as child processes and compares the JSON and
// JUnit they produce with literal texts, first on standard output and then in files named by
// environment variables. Captured text goes through a normalizer where it holds thread ids or
// measured times, is matched whole, and is then handed to the structural checks, which use both
// the in-house readers and the external jq and xmllint. Tests that compare order run on one
// thread; those that don't sort the names first. The expected scheduler and fixture documents are
// shared between the standard output tests and the file tests, so both routes must give the same
// bytes.
ProcessResult run(const std::string& program, std::vector<std::string> args,
                  std::map<std::string, std::optional<std::string>> env = {}) {
    ProcessOptions options;
    options.args = {"-Z", "unstable-options"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = std::move(env);
    // Set after the caller's map has been moved in, so the switch is on whatever that map holds.
    options.env["QUARROW_EXPERIMENTAL"] = "1";
    return run_process(program, options);
}

// Thread ids and measured times vary from run to run.
std::string normalize_report(const std::string& text) {
    // Only digits and dots are matched, so "exec_time": 0.0012 becomes "exec_time": {time}. A time
    // written with an exponent would not be fully replaced, and the comparison with the literal
    // would fail.
    static const std::regex json_time("\"exec_time\": [0-9.]+");
    static const std::regex xml_time(" time=\"[0-9.]+\"");
    std::string out = std::regex_replace(normalize(text), json_time, "\"exec_time\": {time}");
    return std::regex_replace(out, xml_time, " time=\"{time}\"");
}

// Checks the framing of the stream as well as its syntax: each line must parse by itself as one
// object, and the last must end in a line feed. A fatal assertion here returns only from this
// helper; the calling test goes on, already marked as failed.
void expect_json_stream(const std::string& text) {
    // Must come before back(), which is undefined on an empty string.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    for (const std::string& line : lines_of(text)) {
        const std::optional<JsonValue> v = parse_json(line);
        ASSERT_TRUE(v && v->kind == JsonValue::Kind::Object) << line;
    }
    // jq reads the whole text as a sequence of values, which gives a second opinion from a parser
    // that shares no code with parse_json.
    const ProcessResult checked = jq(text, ".");
    EXPECT_EQ(checked.exit_code, 0) << checked.err;
}

// Two separate questions are asked: parse_xml checks that the document is well formed, and xmllint
// also holds it against the JUnit schema. Both checks are non-fatal, so a bad document shows the
// complaints of both.
void expect_valid_document(const std::string& doc) {
    const XmlParse parsed = parse_xml(doc);
    EXPECT_TRUE(parsed.root) << parsed.error << "\n" << doc;
    const ProcessResult lint = xmllint(doc, junit_schema_path());
    EXPECT_EQ(lint.exit_code, 0) << lint.err << "\n" << doc;
}

// The line break before the closing delimiter is the document's single trailing line feed, and the
// space before the testsuite tag's closing bracket is expected too. Comparisons are byte for byte,
// so reformatting this literal breaks them.
constexpr const char* kSchedulerDocument =
    R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="0" failures="0" tests="3" skipped="0" ><testcase classname="integration" name="scheduler_backoff_grows_delay_with_caps" time="0"/><testcase classname="integration" name="scheduler_tests_adapts_interval_and_runtime_exposes_sync_health" time="0"/><testcase classname="integration" name="sync_status_policy_only_marks_stale_after_12_hours" time="0"/><system-out/><system-err/></testsuite></testsuites>
)";

TEST(SchedulerReports, JunitWithOneThreadIsTheOneLineDocument) {
    const ProcessResult r = run(SCHEDULER_TESTS, {"--format", "junit", "--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    // Compared without normalizing: no times were asked for, so each testcase must carry exactly
    // time="0".
    EXPECT_EQ(r.out, kSchedulerDocument);
    expect_valid_document(r.out);
}

// With several threads the testcases follow completion order; the document stays valid.
TEST(SchedulerReports, JunitWithThreadsHoldsEveryTestOnce) {
    const ProcessResult r = run(SCHEDULER_TESTS, {"--format", "junit", "--test-threads", "3"});
    EXPECT_EQ(r.exit_code, 0);
    expect_valid_document(r.out);
    const XmlParse parsed = parse_xml(r.out);
    ASSERT_TRUE(parsed.root);
    std::vector<std::string> names;
    // The root is testsuites and its first child is the one testsuite. Its children also include
    // system-out and system-err, hence the filter on the element name. With no suite at all, at(0)
    // throws and the test fails.
    for (const XmlElement& e : parsed.root->children.at(0).children) {
        if (e.name == "testcase") {
            // A testcase without a name is kept as an empty string, so it shows up in the
            // comparison instead of being dropped.
            names.push_back(e.attribute("name").value_or(""));
        }
    }
    // Sorting removes the dependence on completion order but keeps duplicates, so a test reported
    // twice still fails the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "scheduler_backoff_grows_delay_with_caps",
                         "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health",
                         "sync_status_policy_only_marks_stale_after_12_hours"}));
}

// This is the stream after normalize_report, not the raw output. Only the closing suite event has
// a time, because test events carry exec_time only when times are requested. The key order is part
// of the text: a start event puts event before name, a result event puts name before event.
const std::string kSchedulerStream = R"({ "type": "suite", "event": "started", "test_count": 3 }
{ "type": "test", "event": "started", "name": "scheduler_backoff_grows_delay_with_caps" }
{ "type": "test", "name": "scheduler_backoff_grows_delay_with_caps", "event": "ok" }
{ "type": "test", "event": "started", "name": "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health" }
{ "type": "test", "name": "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health", "event": "ok" }
{ "type": "test", "event": "started", "name": "sync_status_policy_only_marks_stale_after_12_hours" }
{ "type": "test", "name": "sync_status_policy_only_marks_stale_after_12_hours", "event": "ok" }
{ "type": "suite", "event": "ok", "passed": 3, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": {time} }
)";

// One thread is what makes each start event be followed directly by its own result; with more, the
// events of different tests could interleave.
TEST(SchedulerReports, JsonWithOneThreadReportsEachTestInTurn) {
    const ProcessResult r = run(SCHEDULER_TESTS, {"--format", "json", "--test-threads", "1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(normalize_report(r.out), kSchedulerStream);
    expect_json_stream(r.out);
}

// Seed 42 turns the usual order backoff, adapts, sync_status into adapts, sync_status, backoff.
// The literal therefore fixes the result of the shuffle itself, and a change to the shuffle
// algorithm can fail this test although the JSON is still correct.
TEST(SchedulerReports, JsonShuffledRunNamesItsSeed) {
    const ProcessResult r =
        run(SCHEDULER_TESTS, {"--format", "json", "--test-threads", "1", "--shuffle-seed", "42"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(normalize_report(r.out),
              R"({ "type": "suite", "event": "started", "test_count": 3, "shuffle_seed": 42 }
{ "type": "test", "event": "started", "name": "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health" }
{ "type": "test", "name": "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health", "event": "ok" }
{ "type": "test", "event": "started", "name": "sync_status_policy_only_marks_stale_after_12_hours" }
{ "type": "test", "name": "sync_status_policy_only_marks_stale_after_12_hours", "event": "ok" }
{ "type": "test", "event": "started", "name": "scheduler_backoff_grows_delay_with_caps" }
{ "type": "test", "name": "scheduler_backoff_grows_delay_with_caps", "event": "ok" }
{ "type": "suite", "event": "ok", "passed": 3, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": {time} }
)");
}

// The listing follows name order, not source order: the start lines run 9, 35, 22. Each column
// range spans the test's name, as in 53 - 14 = 39 for the 39 characters of
// scheduler_backoff_grows_delay_with_caps. Nothing in it is measured, so it is compared raw.
TEST(SchedulerReports, JsonListingDescribesTheRegisteredTests) {
    const ProcessResult r = run(SCHEDULER_TESTS, {"--format", "json", "--list"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, R"({ "type": "suite", "event": "discovery" }
{ "type": "test", "event": "discovered", "name": "scheduler_backoff_grows_delay_with_caps", "ignore": false, "ignore_message": "", "source_path": "crates/service/tests/scheduler_tests.cpp", "start_line": 9, "start_col": 14, "end_line": 9, "end_col": 53 }
{ "type": "test", "event": "discovered", "name": "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health", "ignore": false, "ignore_message": "", "source_path": "crates/service/tests/scheduler_tests.cpp", "start_line": 35, "start_col": 14, "end_line": 35, "end_col": 77 }
{ "type": "test", "event": "discovered", "name": "sync_status_policy_only_marks_stale_after_12_hours", "ignore": false, "ignore_message": "", "source_path": "crates/service/tests/scheduler_tests.cpp", "start_line": 22, "start_col": 14, "end_line": 22, "end_col": 64 }
{ "type": "suite", "event": "completed", "tests": 3, "benchmarks": 0, "total": 3, "ignored": 0 }
)");
    expect_json_stream(r.out);
}

// With --list the junit format gives plain text and no XML, so the document check does not apply
// here.
TEST(SchedulerReports, JunitListingIsThePrettyListing) {
    const ProcessResult r = run(SCHEDULER_TESTS, {"--format", "junit", "--list"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, R"(scheduler_backoff_grows_delay_with_caps: test
scheduler_tests_adapts_interval_and_runtime_exposes_sync_health: test
sync_status_policy_only_marks_stale_after_12_hours: test

3 tests, 0 benchmarks
)");
}

// The word scheduler begins two of the names but equals none, so --exact filters out all three
// tests. An empty run still succeeds with exit code 0 and still writes its opening and closing
// parts, in JSON as two suite events and in XML as a suite without testcases.
TEST(SchedulerReports, EmptySelectionFinishesAtOnce) {
    const ProcessResult json = run(SCHEDULER_TESTS, {"--format", "json", "--exact", "scheduler"});
    EXPECT_EQ(json.exit_code, 0);
    EXPECT_EQ(normalize_report(json.out),
              R"({ "type": "suite", "event": "started", "test_count": 0 }
{ "type": "suite", "event": "ok", "passed": 0, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 3, "exec_time": {time} }
)");
    const ProcessResult junit = run(SCHEDULER_TESTS, {"--format", "junit", "--exact", "scheduler"});
    EXPECT_EQ(junit.exit_code, 0);
    EXPECT_EQ(
        junit.out,
        R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="0" failures="0" tests="0" skipped="0" ><system-out/><system-err/></testsuite></testsuites>
)");
    expect_valid_document(junit.out);
}

// The fixture's own registry: every verdict but the time limit, markup in names, messages and
// output, an escape byte and ill-formed UTF-8.
const std::string kCheckOutputXml =
    R"(<![CDATA[]]>&#xA;<![CDATA[thread 'b_fails_check' ({tid}) panicked at tests/reports/fixtures/report_fixture.cpp:53:5:]]>&#xA;<![CDATA[assertion `left == right` failed]]>&#xA;<![CDATA[  left: 2]]>&#xA;<![CDATA[ right: 3]]>&#xA;<![CDATA[note: run with `QUARROW_BACKTRACE=1` environment variable to display a backtrace]]>&#xA;<![CDATA[]]>)";
// Raw literals do not process escapes, so the two U+FFFD characters and the carriage return sit in
// ordinary literals between them. The output's own ]]> is divided between two sections, as ]] and
// >, and its <? likewise, while the line feeds stand outside the sections as &#xA;.
const std::string kMarkupOutputXml = R"(<![CDATA[\u{1b}[31mred\u{1b}[0m )"
                                     "\xef\xbf\xbd\xef\xbf\xbd"
                                     R"( ]]]]><![CDATA[> <]]><![CDATA[?x "q" & <b>)"
                                     "\r"
                                     R"(]]>&#xA;<![CDATA[last]]>&#xA;<![CDATA[]]>)";
const std::string kMarkupMessageXml =
    R"(panic did not contain expected string&#xA;      panic message: &quot;found &lt;other> &amp; \u{1b}&quot;&#xA; expected substring: &quot;&lt;wanted> &amp; \&quot;this\&quot;&quot;)";

// Builds the expected document for both settings of --show-output. The flag changes only the two
// passing tests that print something; failed tests carry their output either way. The suite counts
// six tests but lists five testcases, because the ignored one appears only in skipped="1". The
// name reports::tests::noisy is split at its last separator into classname and name, while names
// without a path get the classname integration.
std::string fixture_document(bool show_output) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="0" failures="2" tests="6" skipped="1" >)"
           R"(<testcase classname="integration" name="a_passes" time="0"/>)"
           R"(<testcase classname="integration" name="b_fails_check" time="0"><failure type="assert"/><system-out>)" +
           kCheckOutputXml + R"(</system-out></testcase>)" +
           (show_output
                ? R"(<testcase classname="integration" name="d_sleeps_past_its_limit" time="0"><system-out><![CDATA[before the limit]]>&#xA;<![CDATA[]]></system-out></testcase>)"
                : R"(<testcase classname="integration" name="d_sleeps_past_its_limit" time="0"/>)") +
           R"(<testcase classname="integration" name="markup &quot;quoted&quot; &lt;tag> &amp; more" time="0"><failure message=")" +
           kMarkupMessageXml + R"(" type="assert"/><system-out>)" + kMarkupOutputXml +
           R"(</system-out></testcase>)" +
           (show_output
                ? R"(<testcase classname="reports::tests" name="noisy" time="0"><system-out><![CDATA[tab	here]]>&#xA;<![CDATA[]]></system-out></testcase>)"
                : R"(<testcase classname="reports::tests" name="noisy" time="0"/>)") +
           "<system-out/><system-err/></testsuite></testsuites>\n";
}

TEST(FixtureReports, JunitCarriesEveryVerdictAndStaysValid) {
    for (const bool show_output : {false, true}) {
        std::vector<std::string> args = {"--format", "junit", "--test-threads", "1"};
        if (show_output) {
            args.push_back("--show-output");
        }
        const ProcessResult r = run(REPORT_FIXTURE, args);
        EXPECT_EQ(r.exit_code, 101);
        EXPECT_EQ(r.err, "");
        // Only normalize is needed, for the thread id in the panic text; the times are the literal
        // 0.
        EXPECT_EQ(normalize(r.out), fixture_document(show_output)) << show_output;
        expect_valid_document(r.out);
    }
}

// Shows the optional fields together: exec_time on each test that ran but not on the ignored one,
// stdout where something was printed, and message for the ignore reason or the failed expectation.
// The closing counts add up to the started total, 3 + 2 + 1 = 6.
TEST(FixtureReports, JsonWithTimesAndOutputCarriesEveryVerdict) {
    const ProcessResult r = run(REPORT_FIXTURE, {"--format", "json", "--test-threads", "1",
                                                 "--show-output", "--report-time"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "");
    // The first piece is wrapped in std::string because two string literals cannot be joined with
    // +. The pieces are split so that the U+FFFD bytes can be written as hex escapes, which a raw
    // literal would leave as text.
    EXPECT_EQ(
        normalize_report(r.out),
        std::string(R"({ "type": "suite", "event": "started", "test_count": 6 }
{ "type": "test", "event": "started", "name": "a_passes" }
{ "type": "test", "name": "a_passes", "event": "ok", "exec_time": {time} }
{ "type": "test", "event": "started", "name": "b_fails_check" }
{ "type": "test", "name": "b_fails_check", "event": "failed", "exec_time": {time}, "stdout": "\nthread 'b_fails_check' ({tid}) panicked at tests/reports/fixtures/report_fixture.cpp:53:5:\nassertion `left == right` failed\n  left: 2\n right: 3\nnote: run with `QUARROW_BACKTRACE=1` environment variable to display a backtrace\n" }
{ "type": "test", "event": "started", "name": "c_ignored" }
{ "type": "test", "name": "c_ignored", "event": "ignored", "message": "needs a network" }
{ "type": "test", "event": "started", "name": "d_sleeps_past_its_limit" }
{ "type": "test", "name": "d_sleeps_past_its_limit", "event": "ok", "exec_time": {time}, "stdout": "before the limit\n" }
{ "type": "test", "event": "started", "name": "markup \"quoted\" <tag> & more" }
{ "type": "test", "name": "markup \"quoted\" <tag> & more", "event": "failed", "exec_time": {time}, "stdout": "\u001b[31mred\u001b[0m )") +
            "\xef\xbf\xbd\xef\xbf\xbd" +
            R"( ]]> <?x \"q\" & <b>\r\nlast\n", "message": "panic did not contain expected string\n      panic message: \"found <other> & \\u{1b}\"\n expected substring: \"<wanted> & \\\"this\\\"\"" }
{ "type": "test", "event": "started", "name": "reports::tests::noisy" }
{ "type": "test", "name": "reports::tests::noisy", "event": "ok", "exec_time": {time}, "stdout": "tab\there\n" }
{ "type": "suite", "event": "failed", "passed": 3, "failed": 2, "ignored": 1, "measured": 0, "filtered_out": 0, "exec_time": {time} }
)");
    expect_json_stream(r.out);
}

// The same test passes in the two tests above; this variable together with --ensure-time makes it
// fail. JSON then gives a reason and keeps the captured output, while JUnit writes a failure of
// type timeout and leaves the output out even with --show-output.
TEST(FixtureReports, TimeLimitFailureHasAReasonAndNoXmlOutput) {
    const std::map<std::string, std::optional<std::string>> limits = {
        {"QUARROW_TEST_TIME_INTEGRATION", "1,10"}};
    // Shared by both runs. Exactly one of the six tests is selected, which gives filtered_out 5
    // and makes a thread count unnecessary for a stable order.
    const std::vector<std::string> args = {"--exact", "d_sleeps_past_its_limit", "--ensure-time"};
    std::vector<std::string> json_args = args;
    json_args.insert(json_args.end(), {"--format", "json"});
    const ProcessResult json = run(REPORT_FIXTURE, json_args, limits);
    EXPECT_EQ(json.exit_code, 101);
    EXPECT_EQ(normalize_report(json.out),
              R"({ "type": "suite", "event": "started", "test_count": 1 }
{ "type": "test", "event": "started", "name": "d_sleeps_past_its_limit" }
{ "type": "test", "name": "d_sleeps_past_its_limit", "event": "failed", "exec_time": {time}, "stdout": "before the limit\n", "reason": "time limit exceeded" }
{ "type": "suite", "event": "failed", "passed": 0, "failed": 1, "ignored": 0, "measured": 0, "filtered_out": 5, "exec_time": {time} }
)");
    expect_json_stream(json.out);

    std::vector<std::string> junit_args = args;
    junit_args.insert(junit_args.end(), {"--format", "junit", "--show-output"});
    const ProcessResult junit = run(REPORT_FIXTURE, junit_args, limits);
    EXPECT_EQ(junit.exit_code, 101);
    // Unlike the untimed runs, this testcase carries a measured time, so normalize_report is
    // needed for the XML as well.
    EXPECT_EQ(
        normalize_report(junit.out),
        R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="0" failures="1" tests="1" skipped="0" ><testcase classname="integration" name="d_sleeps_past_its_limit" time="{time}"><failure type="timeout"/></testcase><system-out/><system-err/></testsuite></testsuites>
)");
    expect_valid_document(junit.out);
}

// --- Report files beside the console report.

// The files come without the experimental switch, beside every console format, and leave the
// console report as it is without them.
TEST(ReportFiles, BesideEveryConsoleFormat) {
    const std::string junit = temp_path("report.xml");
    const std::string json = temp_path("report.json");
    // The flag marks the console formats that need the experimental switch themselves. The pretty
    // and terse rows run without it, and so show that the files do not depend on it.
    const struct {
        std::string format;
        bool experimental;
    } formats[] = {{"pretty", false}, {"terse", false}, {"json", true}, {"junit", true}};
    for (const auto& f : formats) {
        ProcessOptions options;
        options.args = {"--format", f.format, "--test-threads", "1"};
        if (f.experimental) {
            options.args.insert(options.args.begin(), {"-Z", "unstable-options"});
            options.env["QUARROW_EXPERIMENTAL"] = "1";
        }
        // The baseline has to run before the two variables are added, since both runs share the
        // same options object.
        const ProcessResult plain = run_process(SCHEDULER_TESTS, options);
        options.env["QUARROW_TEST_JUNIT_FILE"] = junit;
        options.env["QUARROW_TEST_JSON_FILE"] = json;
        const ProcessResult r = run_process(SCHEDULER_TESTS, options);
        EXPECT_EQ(r.exit_code, 0) << f.format << "\n" << r.err;
        EXPECT_EQ(r.err, "") << f.format;
        EXPECT_EQ(normalize_report(r.out), normalize_report(plain.out)) << f.format;
        // Both paths are reused for each format, so from the second pass on an exact match also
        // shows that an existing file is replaced and not appended to.
        EXPECT_EQ(read_file(junit), kSchedulerDocument) << f.format;
        expect_valid_document(read_file(junit));
        EXPECT_EQ(normalize_report(read_file(json)), kSchedulerStream) << f.format;
        expect_json_stream(read_file(json));
    }
    std::filesystem::remove(junit);
    std::filesystem::remove(json);
}

// The console uses its default format here while the file must equal the document printed by
// --format junit without --show-output, so passing tests leave their output out of the file as
// well.
TEST(ReportFiles, FailuresAndTheirOutputAsOnStandardOutput) {
    const std::string junit = temp_path("failing.xml");
    ProcessOptions options;
    options.args = {"--test-threads", "1"};
    options.env["QUARROW_TEST_JUNIT_FILE"] = junit;
    const ProcessResult r = run_process(REPORT_FIXTURE, options);
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(r.out.find("test b_fails_check ... FAILED\n"), std::string::npos) << r.out;
    EXPECT_EQ(normalize(read_file(junit)), fixture_document(false));
    expect_valid_document(read_file(junit));
    std::filesystem::remove(junit);
}

// A file that cannot be created ends the run before anything is reported; one that cannot be
// written ends it at the first write, as the run log does.
TEST(ReportFiles, AFileThatCannotBeWrittenIsAnIoError) {
    // The two kinds of path fail at different moments. A missing directory fails on creation, so
    // standard output stays empty. Linux's /dev/full opens normally and refuses each write with
    // ENOSPC, error 28, by which time the console has already printed its "running 3 tests"
    // header.
    const struct {
        std::string variable;
        std::string path;
        std::string out;
        std::string error;
    } cases[] = {
        {"QUARROW_TEST_JUNIT_FILE", "/nonexistent/dir/report.xml", "",
         "No such file or directory (os error 2)"},
        {"QUARROW_TEST_JSON_FILE", "/nonexistent/dir/report.json", "",
         "No such file or directory (os error 2)"},
        {"XML_OUTPUT_FILE", "/nonexistent/dir/test.xml", "",
         "No such file or directory (os error 2)"},
        {"QUARROW_TEST_JUNIT_FILE", "/dev/full", "\nrunning 3 tests\n",
         "No space left on device (os error 28)"},
        {"QUARROW_TEST_JSON_FILE", "/dev/full", "\nrunning 3 tests\n",
         "No space left on device (os error 28)"},
    };
    for (const auto& c : cases) {
        ProcessOptions options;
        options.args = {"--test-threads", "1"};
        options.env[c.variable] = c.path;
        const ProcessResult r = run_process(SCHEDULER_TESTS, options);
        // Signal 0 together with exit code 101 tells an orderly error exit from a crash.
        EXPECT_EQ(r.signal, 0) << c.variable << "=" << c.path;
        EXPECT_EQ(r.exit_code, 101) << c.variable << "=" << c.path;
        EXPECT_EQ(r.out, c.out) << c.variable << "=" << c.path;
        // The whole of standard error is compared, so the wording, which speaks of listing even
        // for a run, is fixed by this test.
        EXPECT_EQ(r.err, "error: io error when listing tests: " + c.error + "\n")
            << c.variable << "=" << c.path;
    }
}

// Bazel's XML_OUTPUT_FILE: each shard's file holds a testcase for each test of the shard, valid
// against the schema; together the shards hold every test once.
TEST(ReportFiles, TestEngineXmlHasOneTestcasePerTestOfTheShard) {
    const std::string xml = temp_path("test.xml");
    std::vector<std::string> seen;
    // Three shards over three tests give one test each. All shards write to the same path, so each
    // document must be read before the next pass replaces it.
    for (const std::string index : {"0", "1", "2"}) {
        ProcessOptions options;
        options.env["TEST_TOTAL_SHARDS"] = "3";
        options.env["TEST_SHARD_INDEX"] = index;
        options.env["XML_OUTPUT_FILE"] = xml;
        const ProcessResult r = run_process(SCHEDULER_TESTS, options);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::string doc = read_file(xml);
        expect_valid_document(doc);
        const XmlParse parsed = parse_xml(doc);
        ASSERT_TRUE(parsed.root) << doc;
        std::size_t testcases = 0;
        for (const XmlElement& e : parsed.root->children.at(0).children) {
            if (e.name == "testcase") {
                ++testcases;
                const std::string name = e.attribute("name").value_or("");
                seen.push_back(name);
                // Ties the file to the console: a testcase in the XML must also have been reported
                // as ok by the same process.
                EXPECT_NE(r.out.find("test " + name + " ... ok\n"), std::string::npos) << r.out;
            }
        }
        EXPECT_EQ(testcases, 1u) << doc;
    }
    std::sort(seen.begin(), seen.end());
    // The names are gathered across the shards and compared as a sorted list, not a set, so a test
    // run by two shards fails this as surely as one run by none.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "scheduler_backoff_grows_delay_with_caps",
                        "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health",
                        "sync_status_policy_only_marks_stale_after_12_hours"}));
    // The same file named twice is written once.
    ProcessOptions options;
    // All three tests run here without sharding, so one thread is needed to match the fixed order
    // of kSchedulerDocument.
    options.args = {"--test-threads", "1"};
    options.env["XML_OUTPUT_FILE"] = xml;
    options.env["QUARROW_TEST_JUNIT_FILE"] = xml;
    const ProcessResult r = run_process(SCHEDULER_TESTS, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Two reporters writing to this path would repeat or mix the text; an exact match rules that
    // out.
    EXPECT_EQ(read_file(xml), kSchedulerDocument);
    std::filesystem::remove(xml);
}

}  // namespace
}  // namespace quarrow::testing
