// Whole terse reports and listings, written to a plain stream.
#include <gtest/gtest.h>

#include "report_script.hpp"

namespace quarrow::testing {
namespace {

using test::ConsoleOutput;
using test::ReportFormat;
using test::StringSink;
using namespace std::chrono_literals;

// As in the pretty tests, reporters made by script() write into the shared sink; tests that
// compare several reports use local sinks.
class TerseReport : public ::testing::Test {
  protected:
    // Several workers are the default here, unlike in the pretty fixture.
    ReportScript script(test::ConsoleSettings settings = multithreaded()) {
        return ReportScript(
            test::make_console_reporter(ReportFormat::Terse, ConsoleOutput(sink), settings));
    }

    // The numbering starts again at pass_0 with each call, which does not matter: a terse report
    // shows a pass as a dot, and its name only with show_output.
    void pass(ReportScript& run, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            run.run(tests.named("pass_" + std::to_string(i)), TestVerdict::ok());
        }
    }

    StringSink sink;
    Descriptors tests;
};

std::string dots(std::size_t count) {
    return std::string(count, '.');
}

TEST_F(TerseReport, WorkedExample) {
    // Terse output has no prefix to print early, so both worker settings must give the same text.
    // The loop variable hides the function of the same name, hence the qualified call below.
    for (bool multithreaded : {true, false}) {
        StringSink out;
        ReportScript run(test::make_console_reporter(
            ReportFormat::Terse, ConsoleOutput(out),
            multithreaded ? quarrow::testing::multithreaded() : test::ConsoleSettings{}));
        run.start(3);
        run.run(tests.named("scheduler_backoff_grows_delay_with_caps"), TestVerdict::ok());
        run.run(tests.named("scheduler_tests_adapts_interval_and_runtime_exposes_sync_health"),
                TestVerdict::ok());
        run.run(tests.named("sync_status_policy_only_marks_stale_after_12_hours"),
                TestVerdict::ok());
        EXPECT_TRUE(run.finish(10ms));
        EXPECT_EQ(out.text,
                  "\nrunning 3 tests\n"
                  "...\n"
                  "test result: ok. 3 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
                  "finished in 0.01s\n\n");
    }
}

// A row is closed with the count so far after 87 results: 200 splits into 87, 87 and 26, with
// marks 87/200 and 174/200. The last 26 get no mark, only the newline before the summary.
TEST_F(TerseReport, TwoHundredPassesMarkEvery87Characters) {
    auto run = script();
    run.start(200);
    pass(run, 200);
    EXPECT_TRUE(run.finish(10ms));
    EXPECT_EQ(sink.text, "\nrunning 200 tests\n" + dots(87) + " 87/200\n" + dots(87) +
                             " 174/200\n" + dots(26) +
                             "\ntest result: ok. 200 passed; 0 failed; 0 ignored; 0 measured; 0 "
                             "filtered out; finished in 0.01s\n\n");
}

// A failure needs a line of its own, so the open row of dots is first closed with "5/7". The
// ignored test then opens a new row. The finish ends that row with a newline, which takes the
// place of the blank line otherwise seen before "failures:".
TEST_F(TerseReport, FivePassesThenAFailure) {
    auto run = script();
    run.start(7);
    pass(run, 5);
    run.run(tests.named("sixth"), TestVerdict::failed(), "sixth said this");
    run.run(tests.ignored("seventh", "not today"), TestVerdict::ignored());
    EXPECT_FALSE(run.finish(10ms));
    EXPECT_EQ(sink.text,
              "\nrunning 7 tests\n"
              "..... 5/7\n"
              "sixth --- FAILED\n"
              "i\n"
              "failures:\n"
              "\n---- sixth stdout ----\nsixth said this\n"
              "\nfailures:\n    sixth\n"
              "\ntest result: FAILED. 5 passed; 1 failed; 1 ignored; 0 measured; 0 filtered out; "
              "finished in 0.01s\n\n");
}

// The first two failures find no open row, so no mark is printed. The dot of the third test opens
// one, and its mark 3/4 counts the failures before it as well. All kinds of failure print the same
// "FAILED", without reason or time.
TEST_F(TerseReport, FailuresOfEveryKindGetALineAndAFirstFailureNoMark) {
    auto run = script();
    run.start(4);
    run.run(tests.named("first"), TestVerdict::failed());
    run.run(tests.named("second"), TestVerdict::failed_with("why"));
    run.run(tests.named("third"), TestVerdict::ok());
    run.run(tests.named("fourth"), TestVerdict::time_limit_exceeded(), "", 2s);
    EXPECT_FALSE(run.finish(10ms));
    // Time-limit failures count as failed but the terse failures section does not list them.
    EXPECT_EQ(sink.text,
              "\nrunning 4 tests\n"
              "first --- FAILED\n"
              "second --- FAILED\n"
              ". 3/4\n"
              "fourth --- FAILED\n"
              "\nfailures:\n"
              "\n---- second stdout ----\nnote: why\n"
              "\nfailures:\n    first\n    second\n"
              "\ntest result: FAILED. 1 passed; 3 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 0.01s\n\n");
}

// The 87th pass has already closed its row with 87/90, so the failure starts on a fresh line and
// must not repeat the mark. The two dots after it are ended by the finish without a mark.
TEST_F(TerseReport, FailureRightAfterAMarkGetsNoSecondMark) {
    auto run = script();
    run.start(90);
    pass(run, 87);
    run.run(tests.named("failing"), TestVerdict::failed());
    pass(run, 2);
    EXPECT_FALSE(run.finish(10ms));
    EXPECT_EQ(sink.text, "\nrunning 90 tests\n" + dots(87) + " 87/90\nfailing --- FAILED\n..\n" +
                             "failures:\n\nfailures:\n    failing\n"
                             "\ntest result: FAILED. 89 passed; 1 failed; 0 ignored; 0 measured; "
                             "0 filtered out; finished in 0.01s\n\n");
}

// Unlike the pretty report, which leaves the section out, the terse one prints both titles with no
// names under them. The failure shows only in its own line and in the summary.
TEST_F(TerseReport, OnlyTimeLimitFailuresStillPrintTheFailuresTitles) {
    auto run = script();
    run.start(2);
    run.run(tests.named("quick"), TestVerdict::ok());
    run.run(tests.named("slow"), TestVerdict::time_limit_exceeded(), "", 3s);
    EXPECT_FALSE(run.finish(3s));
    EXPECT_EQ(sink.text,
              "\nrunning 2 tests\n"
              ". 1/2\n"
              "slow --- FAILED\n"
              "\nfailures:\n\nfailures:\n"
              "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 3.00s\n\n");
}

// A lone "i" does not tell why nothing ran, so the name and the reason follow after the summary.
// Being ignored, the test leaves the run successful.
TEST_F(TerseReport, SingleIgnoredTestWithMessageGetsANote) {
    auto run = script();
    run.start(1);
    run.run(tests.ignored("lonely", "needs a network"), TestVerdict::ignored());
    EXPECT_TRUE(run.finish(10ms));
    EXPECT_EQ(sink.text,
              "\nrunning 1 test\n"
              "i\n"
              "test result: ok. 0 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out; "
              "finished in 0.01s\n\n"
              "test: lonely, ignore_message: needs a network\n\n");
}

// Each block takes away one condition for the note: the first test has no message, the second run
// has a message but two tests. The expected text therefore ends with the summary.
TEST_F(TerseReport, NoNoteWithoutMessageOrWithMoreTests) {
    const std::string summary_tail = " 0 measured; 0 filtered out; finished in 0.01s\n\n";
    {
        StringSink out;
        ReportScript run(test::make_console_reporter(ReportFormat::Terse, ConsoleOutput(out), {}));
        run.start(1);
        run.run(tests.ignored("lonely"), TestVerdict::ignored());
        EXPECT_TRUE(run.finish(10ms));
        EXPECT_EQ(out.text,
                  "\nrunning 1 test\ni\ntest result: ok. 0 passed; 0 failed; 1 "
                  "ignored;" +
                      summary_tail);
    }
    {
        StringSink out;
        ReportScript run(test::make_console_reporter(ReportFormat::Terse, ConsoleOutput(out), {}));
        run.start(2);
        run.run(tests.ignored("first", "a reason"), TestVerdict::ignored());
        run.run(tests.named("second"), TestVerdict::ok());
        EXPECT_TRUE(run.finish(10ms));
        EXPECT_EQ(out.text,
                  "\nrunning 2 tests\ni.\ntest result: ok. 1 passed; 0 failed; 1 "
                  "ignored;" +
                      summary_tail);
    }
}

// The slow test is begun first and ended last, so chatty runs in between. The warning follows
// chatty's dot on the same line, as no newline or mark is put before it, and the dot of slow opens
// a new row. With show_output both names are listed, but only chatty has a block.
TEST_F(TerseReport, ShowOutputAndLongRunningWarning) {
    auto run = script();
    run.state.show_output = true;
    run.start(2);
    const auto slow = tests.named("slow");
    run.begin(slow);
    run.run(tests.named("chatty"), TestVerdict::ok(), "words");
    run.timeout(slow);
    run.end(slow, TestVerdict::ok());
    EXPECT_TRUE(run.finish(10ms));
    EXPECT_EQ(sink.text,
              "\nrunning 2 tests\n"
              ".test slow has been running for over 60 seconds\n"
              ".\n"
              "successes:\n"
              "\n---- chatty stdout ----\nwords\n"
              "\nsuccesses:\n    chatty\n    slow\n"
              "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
              "finished in 0.01s\n\n");
}

// Neither a blank line nor totals follow the entries, in contrast to the pretty listing, so a
// listing without tests prints nothing.
TEST_F(TerseReport, ListingPrintsTheEntriesOnly) {
    for (std::size_t count : {0, 3}) {
        StringSink out;
        auto reporter = test::make_console_reporter(ReportFormat::Terse, ConsoleOutput(out), {});
        EXPECT_TRUE(reporter->discovery_start().ok());
        // Built up along with the calls; it stays empty for a count of 0.
        std::string expected;
        for (std::size_t i = 0; i < count; ++i) {
            const auto desc = tests.named("entry_" + std::to_string(i));
            EXPECT_TRUE(reporter->test_discovered(desc, "test").ok());
            expected += "entry_" + std::to_string(i) + ": test\n";
        }
        EXPECT_TRUE(reporter->discovery_finish({count, 0, 0}).ok());
        EXPECT_EQ(out.text, expected);
    }
}

}  // namespace
}  // namespace quarrow::testing
