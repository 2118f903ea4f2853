// Whole pretty reports and listings, written to a plain stream.
#include <gtest/gtest.h>

#include "report_script.hpp"

namespace quarrow::testing {
namespace {

using test::ConsoleOutput;
using test::ConsoleSettings;
using test::ReportFormat;
using test::StringSink;
using namespace std::chrono_literals;

// Reporters made by script() write into the fixture's sink, so a test can compare sink.text at any
// point of a run. A test that needs several independent reports makes a StringSink of its own for
// each extra one.
class PrettyReport : public ::testing::Test {
  protected:
    // With the default settings there is neither the multithreaded flag nor a time limit, so the
    // prefix of a test is printed at its start and no times appear.
    ReportScript script(ConsoleSettings settings = {}) {
        return ReportScript(
            test::make_console_reporter(ReportFormat::Pretty, ConsoleOutput(sink), settings));
    }

    StringSink sink;
    // Holds the name texts for the whole test, because the descriptors are also copied into the
    // result lists of the run state and are read again at the finish.
    Descriptors tests;
};

// Shared by the next two tests: with several workers and with one, the order of the writes differs
// but the finished text must be the same, byte for byte. The 10ms given to finish is printed as
// 0.01s.
constexpr const char* worked_example =
    "\n"
    "running 3 tests\n"
    "test scheduler_backoff_grows_delay_with_caps ... ok\n"
    "test scheduler_tests_adapts_interval_and_runtime_exposes_sync_health ... ok\n"
    "test sync_status_policy_only_marks_stale_after_12_hours ... ok\n"
    "\n"
    "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; finished in "
    "0.01s\n"
    "\n";

// With several workers a test's start prints nothing, since the lines of tests that overlap would
// mix. All three tests are begun before the first one ends to show this.
TEST_F(PrettyReport, WorkedExampleWithSeveralWorkers) {
    auto run = script(multithreaded());
    const auto a = tests.named("scheduler_backoff_grows_delay_with_caps");
    const auto b = tests.named("scheduler_tests_adapts_interval_and_runtime_exposes_sync_health");
    const auto c = tests.named("sync_status_policy_only_marks_stale_after_12_hours");
    run.start(3);
    run.begin(a);
    run.begin(b);
    run.begin(c);
    EXPECT_EQ(sink.text, "\nrunning 3 tests\n");  // prefixes wait for their verdicts
    run.end(a, TestVerdict::ok());
    run.end(b, TestVerdict::ok());
    run.end(c, TestVerdict::ok());
    EXPECT_TRUE(run.finish(10ms));
    EXPECT_EQ(sink.text, worked_example);
}

// With one worker no other test can come between start and verdict, so the prefix is written at
// once and the verdict completes the line later.
TEST_F(PrettyReport, OneWorkerPrintsThePrefixAtStartAndTheSameText) {
    auto run = script();
    run.start(3);
    for (const char* name : {"scheduler_backoff_grows_delay_with_caps",
                             "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health",
                             "sync_status_policy_only_marks_stale_after_12_hours"}) {
        const auto desc = tests.named(name);
        // Remembering the length isolates what begin adds: the prefix alone, with its trailing
        // space and no newline.
        const std::size_t before = sink.text.size();
        run.begin(desc);
        EXPECT_EQ(sink.text.substr(before), "test " + std::string(name) + " ... ");
        run.end(desc, TestVerdict::ok());
    }
    EXPECT_TRUE(run.finish(10ms));
    EXPECT_EQ(sink.text, worked_example);
}

// Only a count of 1 takes the singular "test"; 0 takes the plural. The presence of a seed decides
// whether it is shown, not its value, so seed 0 is printed too, and the largest 64-bit seed must
// come out unsigned and in full.
TEST_F(PrettyReport, RunHeaders) {
    struct Case {
        std::size_t count;
        std::optional<std::uint64_t> seed;
        const char* text;
    };
    const Case cases[] = {
        {0, {}, "\nrunning 0 tests\n"},
        {1, {}, "\nrunning 1 test\n"},
        {2, {}, "\nrunning 2 tests\n"},
        {3, 42, "\nrunning 3 tests (shuffle seed: 42)\n"},
        {1, 0, "\nrunning 1 test (shuffle seed: 0)\n"},
        {5, UINT64_MAX, "\nrunning 5 tests (shuffle seed: 18446744073709551615)\n"},
    };
    for (const Case& c : cases) {
        // A new sink and reporter for each case keep the earlier headers out of the compared text.
        StringSink out;
        auto reporter = test::make_console_reporter(ReportFormat::Pretty, ConsoleOutput(out), {});
        EXPECT_TRUE(reporter->run_start(c.count, c.seed).ok());
        EXPECT_EQ(out.text, c.text);
    }
}

// A run without tests is a success. The header and the summary remain, no result lines or sections
// come between them, and 1ms rounds down to 0.00s.
TEST_F(PrettyReport, RunThatSelectedNothing) {
    auto run = script();
    // Counting results never changes filtered_out, so a test that wants it in the summary sets it
    // by hand before the finish.
    run.state.filtered_out = 3;
    run.start(0);
    EXPECT_TRUE(run.finish(1ms));
    EXPECT_EQ(sink.text,
              "\nrunning 0 tests\n"
              "\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; 3 filtered out; "
              "finished in 0.00s\n\n");
}

// The output blocks follow the order in which the failures arrived: b, a_b, B. The name list is
// sorted by byte value instead: "B" (0x42) comes before "a" (0x61), and "a_b" before "ab" because
// "_" (0x5F) is less than "b" (0x62).
TEST_F(PrettyReport, FailuresShowOutputInArrivalOrderAndNamesSortedByBytes) {
    auto run = script(multithreaded());
    run.start(5);
    run.run(tests.named("b"), TestVerdict::failed(), "b printed this\nover two lines");
    run.run(tests.named("passing"), TestVerdict::ok(), "not shown without show_output");
    // Without output this failure gets no block, but it still appears in the name list.
    run.run(tests.named("ab"), TestVerdict::failed());
    // The message becomes the output "note: the message" when the result is counted, which is why
    // this failure has a block although no output was captured.
    run.run(tests.named("a_b"), TestVerdict::failed_with("the message"));
    // A newline is added after each output even if it already ends in one, so this block is
    // followed by an extra blank line, unlike that of "b".
    run.run(tests.named("B"), TestVerdict::failed(), "upper case sorts first\n");
    EXPECT_FALSE(run.finish(1234ms));
    EXPECT_EQ(sink.text,
              "\nrunning 5 tests\n"
              "test b ... FAILED\n"
              "test passing ... ok\n"
              "test ab ... FAILED\n"
              "test a_b ... FAILED\n"
              "test B ... FAILED\n"
              "\nfailures:\n"
              "\n"
              "---- b stdout ----\nb printed this\nover two lines\n"
              "---- a_b stdout ----\nnote: the message\n"
              "---- B stdout ----\nupper case sorts first\n\n"
              "\nfailures:\n"
              "    B\n"
              "    a_b\n"
              "    ab\n"
              "    b\n"
              "\ntest result: FAILED. 1 passed; 4 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 1.23s\n\n");
}

// With no captured output there are no blocks between the two titles, so "failures:" appears twice
// with only a blank line between.
TEST_F(PrettyReport, QuietFailuresPrintTheTitleTwice) {
    auto run = script();
    run.start(1);
    run.run(tests.named("quiet"), TestVerdict::failed());
    EXPECT_FALSE(run.finish(10ms));
    EXPECT_EQ(sink.text,
              "\nrunning 1 test\n"
              "test quiet ... FAILED\n"
              "\nfailures:\n\nfailures:\n    quiet\n"
              "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 0.01s\n\n");
}

// The label after the name tells how the test is run: "should panic", "compile fail" or "compile".
// An expected panic message does not change the label, and an ignored test that should panic shows
// none.
TEST_F(PrettyReport, IgnoredTestsAndModeLabels) {
    auto panics = tests.named("panics");
    panics.should_panic = {test::ShouldPanic::Kind::Yes, {}};
    auto panics_with = tests.named("panics_with");
    panics_with.should_panic = {test::ShouldPanic::Kind::YesWithMessage, "overflow"};
    auto compile_fail = tests.named("compile_fail");
    compile_fail.compile_fail = true;
    compile_fail.no_run = true;  // compile fail wins
    auto no_run = tests.named("no_run");
    no_run.no_run = true;
    auto ignored_panics = tests.ignored("ignored_panics");
    ignored_panics.should_panic = {test::ShouldPanic::Kind::Yes, {}};

    auto run = script();
    run.state.filtered_out = 2;
    run.start(7);
    // The reason follows the word "ignored" after a comma; the next test, without a reason, prints
    // the bare word. Ignored tests do not make the run fail.
    run.run(tests.ignored("with_message", "needs a network"), TestVerdict::ignored());
    run.run(tests.ignored("without_message"), TestVerdict::ignored());
    run.run(panics, TestVerdict::ok());
    run.run(panics_with, TestVerdict::ok());
    run.run(compile_fail, TestVerdict::ok());
    run.run(no_run, TestVerdict::ok());
    run.run(ignored_panics, TestVerdict::ignored());
    EXPECT_TRUE(run.finish(10ms));
    EXPECT_EQ(sink.text,
              "\nrunning 7 tests\n"
              "test with_message ... ignored, needs a network\n"
              "test without_message ... ignored\n"
              "test panics - should panic ... ok\n"
              "test panics_with - should panic ... ok\n"
              "test compile_fail - compile fail ... ok\n"
              "test no_run - compile ... ok\n"
              "test ignored_panics ... ignored\n"
              "\ntest result: ok. 4 passed; 0 failed; 3 ignored; 0 measured; 2 filtered out; "
              "finished in 0.01s\n\n");
}

// A time-limit failure has its reason in the result line and is listed in a section of its own
// after the ordinary failures. The summary counts both kinds together: broken, slow and slower
// give 3 failed.
TEST_F(PrettyReport, TimesAndTimeLimitFailures) {
    auto unit = tests.named("unit_test");
    unit.test_type = test::TestType::Unit;
    auto run = script(timed(multithreaded()));
    run.start(5);
    run.run(unit, TestVerdict::ok(), {}, 4ms);
    run.run(tests.named("slow"), TestVerdict::time_limit_exceeded(), "slow output", 2500ms);
    run.run(tests.named("broken"), TestVerdict::failed(), {}, 62s);
    run.run(tests.ignored("skipped"), TestVerdict::ignored());  // ignored tests carry no time
    // 1.0005 seconds lies slightly below the tie as a double, so three decimals give 1.000s and
    // not 1.001s. Having no output, this test is in the name list of its section but has no block.
    run.run(tests.named("slower"), TestVerdict::time_limit_exceeded(), {}, 1000500us);
    EXPECT_FALSE(run.finish(3s));
    EXPECT_EQ(sink.text,
              "\nrunning 5 tests\n"
              "test unit_test ... ok <0.004s>\n"
              "test slow ... FAILED (time limit exceeded) <2.500s>\n"
              "test broken ... FAILED <62.000s>\n"
              "test skipped ... ignored\n"
              "test slower ... FAILED (time limit exceeded) <1.000s>\n"
              "\nfailures:\n\nfailures:\n    broken\n"
              "\nfailures (time limit exceeded):\n"
              "\n---- slow stdout ----\nslow output\n"
              "\nfailures (time limit exceeded):\n    slow\n    slower\n"
              "\ntest result: FAILED. 1 passed; 3 failed; 1 ignored; 0 measured; 0 filtered out; "
              "finished in 3.00s\n\n");
}

// The ordinary "failures:" section is left out when its list is empty, even though the summary
// reports 1 failed and the run does not succeed.
TEST_F(PrettyReport, OnlyTimeLimitFailuresGiveOnlyTheirSection) {
    auto run = script(timed());
    run.start(1);
    run.run(tests.named("slow"), TestVerdict::time_limit_exceeded(), {}, 1s);
    EXPECT_FALSE(run.finish(1s));
    EXPECT_EQ(sink.text,
              "\nrunning 1 test\n"
              "test slow ... FAILED (time limit exceeded) <1.000s>\n"
              "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    slow\n"
              "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 1.00s\n\n");
}

// The first half gives a time without limits in the settings, the second has limits but gives no
// time. In both the result line ends right after "ok".
TEST_F(PrettyReport, TimesNeedBothLimitsAndATime) {
    auto without_limits = script();
    without_limits.start(1);
    without_limits.run(tests.named("timed"), TestVerdict::ok(), {}, 4ms);
    EXPECT_EQ(sink.text, "\nrunning 1 test\ntest timed ... ok\n");

    // The second report needs its own sink, since the fixture's already holds the text of the
    // first.
    StringSink other;
    ReportScript without_time(
        test::make_console_reporter(ReportFormat::Pretty, ConsoleOutput(other), timed()));
    without_time.start(1);
    without_time.run(tests.named("untimed"), TestVerdict::ok());
    EXPECT_EQ(other.text, "\nrunning 1 test\ntest untimed ... ok\n");
}

// Blocks come in arrival order, talks before also_talks, while the names below are sorted. A
// success without output, such as silent, is only named. The failures section follows in the same
// layout.
TEST_F(PrettyReport, ShowOutputListsSuccessesBeforeFailures) {
    auto run = script();
    // The flag belongs to the run state and not to the settings; the state goes to the formatter
    // with each result and again at the finish, so it is set before the first result.
    run.state.show_output = true;
    run.start(4);
    run.run(tests.named("talks"), TestVerdict::ok(), "hello\n");
    run.run(tests.named("silent"), TestVerdict::ok());
    run.run(tests.named("fails"), TestVerdict::failed(), "bad");
    run.run(tests.named("also_talks"), TestVerdict::ok(), "again");
    EXPECT_FALSE(run.finish(20ms));
    EXPECT_EQ(sink.text,
              "\nrunning 4 tests\n"
              "test talks ... ok\n"
              "test silent ... ok\n"
              "test fails ... FAILED\n"
              "test also_talks ... ok\n"
              "\nsuccesses:\n"
              "\n---- talks stdout ----\nhello\n\n---- also_talks stdout ----\nagain\n"
              "\nsuccesses:\n    also_talks\n    silent\n    talks\n"
              "\nfailures:\n"
              "\n---- fails stdout ----\nbad\n"
              "\nfailures:\n    fails\n"
              "\ntest result: FAILED. 3 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 0.02s\n\n");
}

// The warning takes a whole line of its own, and the later result line repeats the name. The run
// is left unfinished after one of its two tests, so the expected text ends there.
TEST_F(PrettyReport, LongRunningWarning) {
    auto run = script(multithreaded());
    run.start(2);
    const auto slow = tests.named("slow");
    run.begin(slow);
    run.timeout(slow);
    run.end(slow, TestVerdict::ok());
    EXPECT_EQ(sink.text,
              "\nrunning 2 tests\n"
              "test slow has been running for over 60 seconds\n"
              "test slow ... ok\n");
}

// The blank line before the totals is missing only when there are neither tests nor benchmarks: a
// single benchmark without tests still gets it. Each of the two counts chooses its own singular or
// plural.
TEST_F(PrettyReport, Listings) {
    struct Case {
        std::vector<std::string> names;
        std::size_t benchmarks;
        const char* text;
    };
    const Case cases[] = {
        {{}, 0, "0 tests, 0 benchmarks\n"},
        {{"only"}, 0, "only: test\n\n1 test, 0 benchmarks\n"},
        {{"a", "b", "c"}, 0, "a: test\nb: test\nc: test\n\n3 tests, 0 benchmarks\n"},
        {{}, 1, "\n0 tests, 1 benchmark\n"},
        {{"x", "y"}, 2, "x: test\ny: test\n\n2 tests, 2 benchmarks\n"},
    };
    for (const Case& c : cases) {
        StringSink out;
        auto reporter = test::make_console_reporter(ReportFormat::Pretty, ConsoleOutput(out), {});
        EXPECT_TRUE(reporter->discovery_start().ok());
        for (const std::string& name : c.names) {
            EXPECT_TRUE(reporter->test_discovered(tests.named(name), "test").ok());
        }
        // Benchmarks are only given as a total here; none is announced through test_discovered, so
        // no entry line is expected for them.
        EXPECT_TRUE(reporter->discovery_finish({c.names.size(), c.benchmarks, 0}).ok());
        EXPECT_EQ(out.text, c.text);
    }
}

// Choosing the JUnit format changes nothing for a listing: the same three calls give the same
// plain text and no XML.
TEST_F(PrettyReport, JunitListingIsThePrettyListing) {
    auto reporter = test::make_console_reporter(ReportFormat::Junit, ConsoleOutput(sink), {});
    EXPECT_TRUE(reporter->discovery_start().ok());
    EXPECT_TRUE(reporter->test_discovered(tests.named("a"), "test").ok());
    EXPECT_TRUE(reporter->discovery_finish({1, 0, 0}).ok());
    EXPECT_EQ(sink.text, "a: test\n\n1 test, 0 benchmarks\n");
}

// Captured output that is not UTF-8: one replacement character per maximal ill-formed
// subsequence.
TEST_F(PrettyReport, CapturedOutputThatIsNotUtf8) {
    // U+FFFD in its UTF-8 form, the text expected in place of each ill-formed piece.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string captured;
        std::string printed;
    };
    // E2 82 is a proper beginning of a three-byte character, so the two bytes share one
    // replacement. E0 80 is not, as 80 may not follow E0, so each byte is replaced by itself: E0
    // 80 AF gives three. The literal "a\xFF" is split before "b" because b is a hex digit and
    // would be read as part of the escape.
    const Case cases[] = {
        {"plain \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\x80\x80", fffd + fffd},                        // lone continuation bytes
        {"\xC0\xAF", fffd + fffd},                        // overlong two-byte form
        {"\xE0\x80\xAF", fffd + fffd + fffd},             // overlong three-byte form
        {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
        {"\xE2\x82"
         "x",
         fffd + "x"},            // truncated sequence, one replacement
        {"\xF0\x9F\x98", fffd},  // truncated at the end
        {"\xF0\x9F\x98\xF0\x9F\x98\x80", fffd + "\xF0\x9F\x98\x80"},
        {"\xF8\x88\x80\x80\x80", fffd + fffd + fffd + fffd + fffd},  // five-byte form
    };
    for (const Case& c : cases) {
        StringSink out;
        ReportScript run(test::make_console_reporter(ReportFormat::Pretty, ConsoleOutput(out), {}));
        run.start(1);
        run.run(tests.named("t"), TestVerdict::failed(), c.captured);
        EXPECT_FALSE(run.finish(0ms));
        // The expected text stops before the summary, so only that much of the report is compared.
        // If the report were shorter, substr would return all of it and the comparison would fail.
        const std::string expected =
            "\nrunning 1 test\ntest t ... FAILED\n\nfailures:\n\n---- t stdout ----\n" + c.printed +
            "\n\nfailures:\n    t\n";
        EXPECT_EQ(out.text.substr(0, expected.size()), expected) << c.captured;
    }
}

}  // namespace
}  // namespace quarrow::testing
