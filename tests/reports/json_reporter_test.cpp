/*
 * Feeds scripted runs to the JSON reporter and compares the text that reaches a sink. On the usual
 * path a Script goes through play into a fresh reporter, and run_json returns the collected lines;
 * tests that need single events, the outcome or a special sink call the reporter or play
 * themselves. Expected records are spelled out in full, so field order and blanks count as much as
 * values. Other tests decode the records again with parse_json and jq, count the writes, or make
 * the sink fail part of the way through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "checkers/json_checker.hpp"
#include "external_tools.hpp"
#include "report_fixtures.hpp"
#include "reports/machine_reports.hpp"
#include "support/golden.hpp"

namespace quarrow::testing {
namespace {

using namespace std::chrono_literals;

// A failed write is only noted with EXPECT, since ASSERT cannot leave a function that returns a
// value. The text still goes back to the caller, whose comparison then shows how far the run got.
// The success flag is not looked at here, so a test about it has to call play itself.
std::string run_json(const Script& script) {
    test::StringSink sink;
    auto reporter = test::make_json_reporter(sink);
    const test::FinishOutcome outcome = play(*reporter, script);
    EXPECT_TRUE(outcome.io.ok());
    return sink.text;
}

// Every line is one JSON object; the text ends with a line feed and holds no carriage return.
void expect_json_lines(const std::string& text) {
    // Guards the back() below, which is undefined on an empty string. ASSERT leaves this helper
    // only; the calling test goes on.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    for (const std::string& line : lines_of(text)) {
        const std::optional<JsonValue> v = parse_json(line);
        // Stops at the first line that does not parse, because the next check reads through the
        // optional.
        ASSERT_TRUE(v) << line;
        EXPECT_EQ(v->kind, JsonValue::Kind::Object) << line;
    }
}

TEST(JsonReporter, DefaultRunWritesTheStartedResultAndFinishedRecords) {
    Script script = default_run();
    // 12300 microseconds are 0.0123 seconds, the exec_time of the last record. The results of the
    // default run carry no time, so their records leave the field out instead of writing 0.
    script.exec_time = 12300us;
    const std::string text = run_json(script);
    EXPECT_EQ(text, R"({ "type": "suite", "event": "started", "test_count": 3 }
{ "type": "test", "event": "started", "name": "scheduler_backoff_grows_delay_with_caps" }
{ "type": "test", "name": "scheduler_backoff_grows_delay_with_caps", "event": "ok" }
{ "type": "test", "event": "started", "name": "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health" }
{ "type": "test", "name": "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health", "event": "ok" }
{ "type": "test", "event": "started", "name": "sync_status_policy_only_marks_stale_after_12_hours" }
{ "type": "test", "name": "sync_status_policy_only_marks_stale_after_12_hours", "event": "ok" }
{ "type": "suite", "event": "ok", "passed": 3, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": 0.0123 }
)");
    expect_json_lines(text);
}

// The expected text is cut around the result of passes_noisily, the one record that show_output
// changes. The head ends with that test's started record, and each test supplies the result line
// itself. The count of 8 leaves out the test that was filtered out.
constexpr const char* kEveryVerdictHead =
    R"({ "type": "suite", "event": "started", "test_count": 8 }
{ "type": "test", "event": "started", "name": "scheduler_backoff_grows_delay_with_caps" }
{ "type": "test", "name": "scheduler_backoff_grows_delay_with_caps", "event": "ok", "exec_time": 0.5 }
{ "type": "test", "event": "started", "name": "passes_noisily" }
)";

// After the name and event come exec_time, stdout and then message or reason, each present only
// when there is something to say. A time of zero is still written, as fails_with_message_quietly
// shows. The time limit counts as a failure, so the totals are 2 passed, 4 failed and 2 ignored,
// which make the 8 of the head. The test times add up to the final 65.25: 0.5 + 0.25 + 1.5 + 2 + 0
// + 61.
constexpr const char* kEveryVerdictTail =
    R"({ "type": "test", "event": "started", "name": "fails_plainly" }
{ "type": "test", "name": "fails_plainly", "event": "failed", "exec_time": 1.5, "stdout": "thread 'fails_plainly' panicked\nassertion\n" }
{ "type": "test", "event": "started", "name": "fails_with_message" }
{ "type": "test", "name": "fails_with_message", "event": "failed", "exec_time": 2, "stdout": "partial", "message": "test did not panic as expected at x.cpp:1:2" }
{ "type": "test", "event": "started", "name": "fails_with_message_quietly" }
{ "type": "test", "name": "fails_with_message_quietly", "event": "failed", "exec_time": 0, "message": "boom" }
{ "type": "test", "event": "started", "name": "ignored_with_reason" }
{ "type": "test", "name": "ignored_with_reason", "event": "ignored", "message": "needs a network" }
{ "type": "test", "event": "started", "name": "ignored_plainly" }
{ "type": "test", "name": "ignored_plainly", "event": "ignored" }
{ "type": "test", "event": "started", "name": "runs_too_long" }
{ "type": "test", "name": "runs_too_long", "event": "failed", "exec_time": 61, "stdout": "tick\n", "reason": "time limit exceeded" }
{ "type": "suite", "event": "failed", "passed": 2, "failed": 4, "ignored": 2, "measured": 0, "filtered_out": 1, "exec_time": 65.25 }
)";

// The setting does not touch failures: the tail holds the stdout of fails_plainly and
// runs_too_long here as well.
TEST(JsonReporter, EveryVerdictWithoutShowOutputHidesOnlyPassingOutput) {
    const std::string text = run_json(every_verdict());
    EXPECT_EQ(text,
              std::string(kEveryVerdictHead) +
                  R"({ "type": "test", "name": "passes_noisily", "event": "ok", "exec_time": 0.25 }
)" + kEveryVerdictTail);
    expect_json_lines(text);
}

TEST(JsonReporter, EveryVerdictWithShowOutputShowsPassingOutputToo) {
    Script script = every_verdict();
    script.show_output = true;
    const std::string text = run_json(script);
    EXPECT_EQ(
        text,
        std::string(kEveryVerdictHead) +
            R"({ "type": "test", "name": "passes_noisily", "event": "ok", "exec_time": 0.25, "stdout": "hello\n" }
)" + kEveryVerdictTail);
    expect_json_lines(text);
}

TEST(JsonReporter, ShuffledRunCarriesTheSeedAfterTheCount) {
    Script script = default_run();
    script.results.resize(1);
    // The largest unsigned 64-bit value must come out digit for digit. A detour through double
    // would round it to 18446744073709551616, and a signed type would turn it negative.
    script.shuffle_seed = 18446744073709551615u;
    script.filtered_out = 2;
    script.exec_time = 2s;
    EXPECT_EQ(
        run_json(script),
        R"({ "type": "suite", "event": "started", "test_count": 1, "shuffle_seed": 18446744073709551615 }
{ "type": "test", "event": "started", "name": "scheduler_backoff_grows_delay_with_caps" }
{ "type": "test", "name": "scheduler_backoff_grows_delay_with_caps", "event": "ok" }
{ "type": "suite", "event": "ok", "passed": 1, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 2, "exec_time": 2 }
)");
}

TEST(JsonReporter, EmptySelectionStartsWithZeroAndFinishesOk) {
    Script script;
    script.filtered_out = 3;
    // Zero is a real seed and a real run time, so both fields must appear. Code that tested for a
    // non-zero value instead of a present one would drop them.
    script.shuffle_seed = 0;
    script.exec_time = 0ns;
    EXPECT_EQ(run_json(script),
              R"({ "type": "suite", "event": "started", "test_count": 0, "shuffle_seed": 0 }
{ "type": "suite", "event": "ok", "passed": 0, "failed": 0, "ignored": 0, "measured": 0, "filtered_out": 3, "exec_time": 0 }
)");
}

// Calls play directly because the outcome matters too: a lone time limit must make the run
// unsuccessful and count under failed, although its record names a reason. With no times set,
// exec_time is missing from the test record and from the closing one, and the empty output gives
// no stdout field.
TEST(JsonReporter, TimeLimitFailuresAloneFailTheSuiteAndRunTimeMayBeAbsent) {
    Script script;
    script.results = {{named("slow"), TestVerdict::time_limit_exceeded(), std::nullopt, ""}};
    test::StringSink sink;
    auto reporter = test::make_json_reporter(sink);
    const test::FinishOutcome outcome = play(*reporter, script);
    EXPECT_TRUE(outcome.io.ok());
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(sink.text, R"({ "type": "suite", "event": "started", "test_count": 1 }
{ "type": "test", "event": "started", "name": "slow" }
{ "type": "test", "name": "slow", "event": "failed", "reason": "time limit exceeded" }
{ "type": "suite", "event": "failed", "passed": 0, "failed": 1, "ignored": 0, "measured": 0, "filtered_out": 0 }
)");
}

// Sends the events by hand, since the scripted runs give no timeout record, not even for
// runs_too_long. A timeout is only a notice: the test is still running and may yet end with ok, as
// it does here. No run_start comes first, so the text holds just these three records.
TEST(JsonReporter, TimeoutRecordNamesTheStillRunningTest) {
    test::StringSink sink;
    auto reporter = test::make_json_reporter(sink);
    RunState state;
    ASSERT_TRUE(reporter->test_start(runtime_test()).ok());
    ASSERT_TRUE(reporter->test_timeout(runtime_test()).ok());
    ASSERT_TRUE(
        reporter->test_result(runtime_test(), TestVerdict::ok(), std::nullopt, "", state).ok());
    EXPECT_EQ(
        sink.text,
        R"({ "type": "test", "event": "started", "name": "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health" }
{ "type": "test", "event": "timeout", "name": "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health" }
{ "type": "test", "name": "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health", "event": "ok" }
)");
}

TEST(JsonReporter, ListModeDescribesEachSelectedTest) {
    test::StringSink sink;
    auto reporter = test::make_json_reporter(sink);
    ASSERT_TRUE(reporter->discovery_start().ok());
    for (const TestDescriptor& desc : {backoff_test(), runtime_test(), stale_test()}) {
        ASSERT_TRUE(reporter->test_discovered(desc, "test").ok());
    }
    // The three numbers are tests, benchmarks and ignored, in that order. The expected text is a
    // raw string, so each doubled backslash in a path is the JSON escape of a single one.
    ASSERT_TRUE(reporter->discovery_finish({3, 0, 0}).ok());
    EXPECT_EQ(sink.text, R"({ "type": "suite", "event": "discovery" }
{ "type": "test", "event": "discovered", "name": "scheduler_backoff_grows_delay_with_caps", "ignore": false, "ignore_message": "", "source_path": "crates\\service\\tests\\scheduler_tests.cpp", "start_line": 9, "start_col": 4, "end_line": 9, "end_col": 43 }
{ "type": "test", "event": "discovered", "name": "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health", "ignore": false, "ignore_message": "", "source_path": "crates\\service\\tests\\scheduler_tests.cpp", "start_line": 35, "start_col": 4, "end_line": 35, "end_col": 67 }
{ "type": "test", "event": "discovered", "name": "sync_status_policy_only_marks_stale_after_12_hours", "ignore": false, "ignore_message": "", "source_path": "crates\\service\\tests\\scheduler_tests.cpp", "start_line": 22, "start_col": 4, "end_line": 22, "end_col": 54 }
{ "type": "suite", "event": "completed", "tests": 3, "benchmarks": 0, "total": 3, "ignored": 0 }
)");
    expect_json_lines(sink.text);
}

TEST(JsonReporter, ListModeShowsIgnoreFlagMessageAndKind) {
    test::StringSink sink;
    auto reporter = test::make_json_reporter(sink);
    // The name holds real quotes and the message a real tab. In the raw string below they appear
    // as the two-character escapes that JSON requires.
    TestDescriptor desc = ignored_named("flaky \"one\"", "waits for\tfix");
    desc.source_path = "/abs/path.cpp";
    desc.start_line = 18446744073709551615u;
    ASSERT_TRUE(reporter->test_discovered(desc, "bench").ok());
    // The total is worked out by the reporter: 4 tests and 2 benchmarks give 6. The ignored one is
    // already among them and is not added again.
    ASSERT_TRUE(reporter->discovery_finish({4, 2, 1}).ok());
    EXPECT_EQ(
        sink.text,
        R"({ "type": "bench", "event": "discovered", "name": "flaky \"one\"", "ignore": true, "ignore_message": "waits for\tfix", "source_path": "/abs/path.cpp", "start_line": 18446744073709551615, "start_col": 0, "end_line": 0, "end_col": 0 }
{ "type": "suite", "event": "completed", "tests": 4, "benchmarks": 2, "total": 6, "ignored": 1 }
)");
}

// Shortest text that reads back as the same double, never with an exponent.
TEST(JsonReporter, DurationsUseTheShortestPlainDecimal) {
    // Each value must print as the fewest digits that give back the same double, even where 1e-09
    // would be shorter. 123456789.123456789 has more digits than a double can tell apart and ends
    // as 123456789.12345679. The nearest double to 2.486403747 would print just so; the expected
    // 2.4864037469999998 belongs to a neighbouring double, so these cases also pin down how
    // seconds and nanoseconds are combined. The last case is the largest count of nanoseconds that
    // fits a signed 64-bit integer.
    const std::pair<Duration, std::string_view> cases[] = {
        {2s, "2"},
        {1500ms, "1.5"},
        {250us, "0.00025"},
        {12ns, "0.000000012"},
        {1ns, "0.000000001"},
        {0ns, "0"},
        {3600s, "3600"},
        {std::chrono::seconds(123456789) + 123456789ns, "123456789.12345679"},
        {2s + 486403747ns, "2.4864037469999998"},
        {1s + 809757328ns, "1.8097573279999999"},
        {std::chrono::seconds(9223372036) + 854775807ns, "9223372036.854776"},
    };
    for (const auto& [duration, expected] : cases) {
        Script script;
        script.exec_time = duration;
        const std::string text = run_json(script);
        const std::string tail = ", \"exec_time\": " + std::string(expected) + " }\n";
        // Without this check a text shorter than the tail would make the unsigned subtraction
        // below wrap round, and substr would throw. Comparing the tail is enough because exec_time
        // is the last field of the last record.
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    }
}

// Names, messages and output with quotes, controls and ill-formed UTF-8 still give valid
// JSON that decodes to the text (ill-formed sequences as U+FFFD).
TEST(JsonReporter, HostileTextsDecodeBackFromEveryRecord) {
    // The length is given because the text contains a NUL, at which construction from a plain
    // literal would stop. The two ill-formed bytes each become a three-byte U+FFFD, so 28 bytes
    // turn into 32.
    const std::string output = std::string("\x1b[1mbold\x1b[0m \xff\xfe \x7f\"q\"\\ \0end\r\n", 28);
    const std::string expected_output =
        std::string("\x1b[1mbold\x1b[0m \xef\xbf\xbd\xef\xbf\xbd \x7f\"q\"\\ \0end\r\n", 32);
    const std::string name = "a \"b\" <c> & d\\e/\xc3\xa9";
    Script script;
    script.results = {{named(name), TestVerdict::failed_with("m\x01\n\xc3"), 1ns, output}};
    const std::string text = run_json(script);
    expect_json_lines(text);
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 4u);
    // The lines are suite started, test started, the result and suite finished, so index 2 is the
    // result.
    const std::optional<JsonValue> result = parse_json(lines[2]);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->find("name")->text, name);
    EXPECT_EQ(result->find("stdout")->text, expected_output);
    EXPECT_EQ(result->find("message")->text, "m\x01\n\xef\xbf\xbd");
}

TEST(JsonReporter, JqReadsEveryRecordAndTheSameTexts) {
    Script shown = every_verdict();
    shown.show_output = true;
    // The first two bytes of a three-byte character are cut off by a blank. Together they decode
    // to one U+FFFD, unlike two unrelated bad bytes, which give one each.
    const std::string output = "\x1b[31mred\x1b[0m\n\xe2\x82 \"x\"\t\\";
    Script hostile;
    hostile.results = {{named("a\"b"), TestVerdict::failed(), std::nullopt, output}};
    std::string stream =
        run_json(default_run()) + run_json(every_verdict()) + run_json(shown) + run_json(hostile);
    {
        test::StringSink sink;
        auto reporter = test::make_json_reporter(sink);
        ASSERT_TRUE(reporter->discovery_start().ok());
        ASSERT_TRUE(reporter->test_discovered(backoff_test(), "test").ok());
        ASSERT_TRUE(reporter->discovery_finish({1, 0, 0}).ok());
        stream += sink.text;
    }
    // With -c jq prints one line for each value it reads, so equal line counts mean that no record
    // was split, merged or lost.
    const ProcessResult compact = jq(stream, ".");
    ASSERT_EQ(compact.exit_code, 0) << compact.err;
    EXPECT_EQ(lines_of(compact.out).size(), lines_of(stream).size());
    // Only the result record has a stdout field, so select drops the others and the raw output is
    // that one text with nothing after it.
    const ProcessResult decoded = jq(run_json(hostile), "select(.stdout) | .stdout", true);
    ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
    EXPECT_EQ(decoded.out, "\x1b[31mred\x1b[0m\n\xef\xbf\xbd \"x\"\t\\");
}

TEST(JsonReporter, EachRecordIsHandedOverInOneWrite) {
    RecordingSink sink;
    auto reporter = test::make_json_reporter(sink);
    Script script = every_verdict();
    script.show_output = true;
    ASSERT_TRUE(play(*reporter, script).io.ok());
    // One write for the start, two for each of the eight results and one for the finish, 18 in
    // all. A reader of the stream therefore never depends on a later write to complete a line.
    ASSERT_EQ(sink.writes.size(), 1u + 2 * script.results.size() + 1);
    for (const std::string& write : sink.writes) {
        EXPECT_EQ(std::count(write.begin(), write.end(), '\n'), 1) << write;
        EXPECT_EQ(write.back(), '\n') << write;
    }
}

TEST(JsonReporter, FailedWriteEndsTheOperationWithItsError) {
    // The budget is the number of writes that succeed. From 0 to 3 the failure hits the suite
    // start, the first test start, its result and the second test start, so every kind of record
    // before the finish is covered, and the text keeps exactly the lines already written.
    for (int budget = 0; budget < 4; ++budget) {
        FailingSink sink(budget);
        auto reporter = test::make_json_reporter(sink);
        Script script = default_run();
        script.results[0].verdict = TestVerdict::failed();
        const test::FinishOutcome outcome = play(*reporter, script);
        ASSERT_FALSE(outcome.io.ok()) << budget;
        EXPECT_EQ(outcome.io.error().code, EPIPE);
        EXPECT_EQ(lines_of(sink.text).size(), static_cast<std::size_t>(budget));
    }
    FailingSink sink(0);
    auto reporter = test::make_json_reporter(sink);
    RunState state;
    // A finish that cannot be written still reports the verdict: the state has a failure, so
    // success is false beside the write error.
    state.failed = 1;
    const test::FinishOutcome outcome = reporter->run_finish(state);
    EXPECT_FALSE(outcome.io.ok());
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(sink.text, "");
}

}  // namespace
}  // namespace quarrow::testing
