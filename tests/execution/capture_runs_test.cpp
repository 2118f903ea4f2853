// The capture fixture run as a process: what tests print reaches the report or the real streams,
// whatever the tests do.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "fixtures/tricky_text.hpp"
#include "internal/utf8.hpp"
#include "reports/machine_reports.hpp"
#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

using quarrow::test::cdata_wrap;
using quarrow::test::json_escape;
using quarrow::test::utf8_lossy;

const std::string kFixture = QUARROW_CAPTURE_FIXTURE;
// Tests the fixture registers.
constexpr int kFixtureTests = 17;
const std::string kNote =
    "note: run with `QUARROW_BACKTRACE=1` environment variable to display a backtrace\n";

ProcessResult run_fixture(std::vector<std::string> args, ProcessOptions options = {}) {
    options.args = std::move(args);
    options.args.insert(options.args.end(), {"--exact", "--test-threads", "1"});
    return run_process(kFixture, options);
}

// normalize(), and the location of a report replaced by "{location}".
// "line 0\n" to "line {count - 1}\n".
std::string numbered_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    return text;
}

std::string normalized(const std::string& text) {
    static const std::regex location(R"(panicked at [^\n]*:[0-9]+:[0-9]+:\n)");
    return std::regex_replace(normalize(text), location, "panicked at {location}:\n");
}

std::string crash_report(const std::string& thread, const std::string& message) {
    return "\nthread '" + thread + "' ({tid}) panicked at {location}:\n" + message + "\n" + kNote;
}

// The summary line of a run of this fixture that selected `passed` + `failed` tests.
std::string summary(const std::string& result, int passed, int failed) {
    return "\ntest result: " + result + ". " + std::to_string(passed) + " passed; " +
           std::to_string(failed) + " failed; 0 ignored; 0 measured; " +
           std::to_string(kFixtureTests - passed - failed) +
           " filtered out; finished in {time}\n\n";
}

// A child thread crashes: the test's own thread and a sibling thread have unfinished lines too,
// and the abort flush writes each of them (after the captured bytes; the crashing thread's last).
TEST(CaptureRun, CrashInAChildFlushesEveryUnfinishedLine) {
    const ProcessResult r = run_fixture({"crash_in_child_keeps_every_partial_line"});
    EXPECT_EQ(r.signal, SIGSEGV);
    EXPECT_EQ(r.out,
              "\nrunning 1 test\ntest crash_in_child_keeps_every_partial_line ... parent line\n"
              "sibling line\nchild line\nparent-partial \nsibling-partial \nchild-partial ");
    EXPECT_EQ(normalized(r.err),
              crash_report("<unnamed>", "fatal signal SIGSEGV (segmentation fault)"));
}

// A crash prints the same output and failure report whether capture is on or off.
TEST(CaptureRun, CrashWritesTheSameReportWithCaptureOnOrOff) {
    struct Case {
        std::string test;
        int signal;
        std::string out;
        std::string message;
    };
    const Case cases[] = {
        {"crash_by_signal", SIGSEGV, "before the crash\na partial line",
         "fatal signal SIGSEGV (segmentation fault)"},
        {"crash_by_terminate", SIGABRT, "before terminate\nprinted, unfinished",
         "std::terminate called without an active exception"},
    };
    for (const Case& c : cases) {
        for (const std::string capture : {"on", "--nocapture", "QUARROW_TEST_NOCAPTURE"}) {
            std::vector<std::string> args{c.test};
            ProcessOptions options;
            if (capture == "--nocapture") {
                args.push_back(capture);
            } else if (capture != "on") {
                options.env[capture] = "1";
            }
            const ProcessResult r = run_fixture(args, options);
            EXPECT_EQ(r.signal, c.signal) << c.test << ", " << capture;
            EXPECT_EQ(r.out, "\nrunning 1 test\ntest " + c.test + " ... " + c.out)
                << c.test << ", " << capture;
            EXPECT_EQ(normalized(r.err), crash_report(c.test, c.message))
                << c.test << ", " << capture;
        }
    }
}

// A crash after a large output, part of it still on its way into the buffer, writes every byte.
TEST(CaptureRun, CrashAfterLargeOutputWritesEveryByte) {
    const ProcessResult r = run_fixture({"crash_after_large_output"});
    EXPECT_EQ(r.signal, SIGSEGV);
    const std::string expected = "\nrunning 1 test\ntest crash_after_large_output ... " +
                                 numbered_lines(100000) + "the last, partial line";
    // Compared by hand: a difference of 100,000 lines is more than the usual message can show.
    const auto differs =
        std::mismatch(r.out.begin(), r.out.end(), expected.begin(), expected.end());
    const auto at = static_cast<std::size_t>(differs.first - r.out.begin());
    EXPECT_TRUE(r.out == expected)
        << "sizes " << r.out.size() << " and " << expected.size() << "; first difference at " << at
        << ": \"" << r.out.substr(at, 40) << "\" against \"" << expected.substr(at, 40) << "\"";
    EXPECT_EQ(normalized(r.err), crash_report("crash_after_large_output",
                                              "fatal signal SIGSEGV (segmentation fault)"));
}

// A detached thread prints after its test was delivered (while the next test runs): its lines
// reach the streams they were written to, whole, the unfinished one begun during the test too.
TEST(CaptureRun, ThreadThatOutlivesItsTestWritesToTheRealStreams) {
    const ProcessResult r =
        run_fixture({"late_a_starts_a_printer", "late_b_waits_for_the_printer"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string out =
        "\nrunning 2 tests\ntest late_a_starts_a_printer ... ok\n"
        "test late_b_waits_for_the_printer ... late out line\n";
    std::string err;
    for (int i = 0; i < 10; ++i) {
        out += "late out " + std::to_string(i) + "\n";
        err += "late err " + std::to_string(i) + "\n";
    }
    out += "late println\nok\n" + summary("ok", 2, 0);
    err += "late eprintln\n";
    EXPECT_EQ(normalize(r.out), out);
    EXPECT_EQ(r.err, err);
}

// The print calls append each call at once, so that a child's line follows the parent's
// unfinished print; the standard streams keep whole lines; one thread's order holds across both.
TEST(CaptureRun, PrintCallsAppendEachCallAtOnce) {
    const ProcessResult r = run_fixture({"print_calls_append_at_once", "--show-output"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(normalize(r.out),
              "\nrunning 1 test\ntest print_calls_append_at_once ... ok\n\nsuccesses:\n\n"
              "---- print_calls_append_at_once stdout ----\n"
              "parent-partial child line\nend\nstream-partial printed rest\n"
              "eprinted child eprintln\ndone\n\n\nsuccesses:\n    print_calls_append_at_once\n" +
                  summary("ok", 1, 0));
    EXPECT_EQ(r.err, "");
}

TEST(CaptureRun, BodyThatEndsItsThreadFailsWithAReason) {
    const ProcessResult r = run_fixture({"exits_its_thread"});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(normalize(r.out),
              "\nrunning 1 test\ntest exits_its_thread ... FAILED\n\nfailures:\n\n"
              "---- exits_its_thread stdout ----\nbefore pthread_exit\n"
              "note: test thread exited before the test ended (pthread_exit)\n\n"
              "failures:\n    exits_its_thread\n" +
                  summary("FAILED", 0, 1));
    EXPECT_EQ(r.err, "");
}

// A test that leaves a standard stream with another buffer or in a failed state fails with what
// it left; the runner puts the streams back, so that later tests are not silenced (and nothing
// writes into the destroyed stringstream). A test that fails anyway keeps its verdict.
TEST(CaptureRun, StreamsLeftSwappedOrFailedAreRestored) {
    const ProcessResult r = run_fixture({"streams_a_swapped_and_left", "streams_b_left_failed",
                                         "streams_c_print_afterwards",
                                         "streams_d_swapped_and_failed", "--show-output"});
    EXPECT_EQ(r.exit_code, 101);
    const std::string out = normalized(r.out);
    const std::string start =
        "\nrunning 4 tests\ntest streams_a_swapped_and_left ... FAILED\n"
        "test streams_b_left_failed ... FAILED\ntest streams_c_print_afterwards ... ok\n"
        "test streams_d_swapped_and_failed ... FAILED\n\nsuccesses:\n\n"
        "---- streams_c_print_afterwards stdout ----\nstd::cout still reaches the capture\n"
        "std::cerr too\nand std::clog\n\n\nsuccesses:\n    streams_c_print_afterwards\n\n"
        "failures:\n\n---- streams_a_swapped_and_left stdout ----\n"
        "note: test left std::cout with another stream buffer; the runner put the stream back "
        "for later tests\n---- streams_b_left_failed stdout ----\n"
        "note: test left std::cerr in a failed state (badbit), std::clog in a failed state "
        "(failbit); the runner put the stream back for later tests\n"
        "---- streams_d_swapped_and_failed stdout ----\n"
        "\nthread 'streams_d_swapped_and_failed' ({tid}) panicked at {location}:\n"
        "assertion `left == right` failed\n  left: 1\n right: 2\n" +
        kNote +
        "\n\nfailures:\n    streams_a_swapped_and_left\n    streams_b_left_failed\n"
        "    streams_d_swapped_and_failed\n" +
        summary("FAILED", 1, 3);
    EXPECT_EQ(out, start);
    EXPECT_EQ(r.err, "");
}

// CapturedOutput sees the test's own thread and the threads it starts, nests, and leaves the
// output before and after it in the test's capture.
TEST(CaptureRun, CapturedOutputSeesTheTestsOwnWrites) {
    const ProcessResult r = run_fixture({"captured_output_sees_its_threads", "--show-output"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(normalize(r.out),
              "\nrunning 1 test\ntest captured_output_sees_its_threads ... ok\n\nsuccesses:\n\n"
              "---- captured_output_sees_its_threads stdout ----\nbefore\nafter\n\n\n"
              "successes:\n    captured_output_sees_its_threads\n" +
                  summary("ok", 1, 0));
    EXPECT_EQ(r.err, "");
}

// Another test printing at the same time lands in its own capture, not in the CapturedOutput.
TEST(CaptureRun, CapturedOutputIgnoresOtherTests) {
    ProcessOptions options;
    options.args = {"captured_output_x_capturer",
                    "captured_output_y_printer",
                    "--exact",
                    "--test-threads",
                    "2",
                    "--show-output"};
    const ProcessResult r = run_process(kFixture, options);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("test captured_output_x_capturer ... ok\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("---- captured_output_y_printer stdout ----\nthe other test's line\n"
                         "the other test's println\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("---- captured_output_x_capturer stdout"), std::string::npos) << r.out;
}

// Output larger than the pieces the reports write it in comes out as the whole would: every
// format, compared with the escapers applied to the whole text at once.
TEST(CaptureRun, LargeOutputIsWrittenInPiecesAsInOne) {
    const std::string text = fixtures::tricky_text();
    struct Case {
        std::string format;
        std::string expected;
    };
    const Case cases[] = {
        {"pretty", "\n---- huge_tricky_output stdout ----\n" + utf8_lossy(text) + "\n\n"},
        {"terse", "\n---- huge_tricky_output stdout ----\n" + utf8_lossy(text) + "\n\n"},
        {"json", "\"stdout\": \"" + json_escape(utf8_lossy(text)) + "\" }\n"},
        {"junit", "<system-out>" + cdata_wrap(text) + "</system-out></testcase>"},
    };
    for (const Case& c : cases) {
        ProcessOptions options;
        options.env["QUARROW_EXPERIMENTAL"] = "1";
        const ProcessResult r = run_fixture(
            {"huge_tricky_output", "--format", c.format, "-Z", "unstable-options"}, options);
        EXPECT_EQ(r.exit_code, 101) << c.format;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.format;
        EXPECT_EQ(r.err, "") << c.format;
    }
}

#ifndef QUARROW_CAPTURE_SANITIZED
// Runs the 100 MB test under a limit of the address space (sanitizer runtimes reserve far more
// than any limit allows, so plain builds only).
ProcessResult run_limited(const std::string& limit_kb, const std::string& format) {
    ProcessOptions options;
    options.env["QUARROW_EXPERIMENTAL"] = "1";
    options.args = {"-c",
                    "ulimit -v " + limit_kb +
                        " && exec \"$0\" huge_prints_100_mb --exact "
                        "--test-threads 1 --format " +
                        format + " -Z unstable-options",
                    kFixture};
    return run_process("/bin/sh", options);
}

// 100 MB of captured output fits in 400 MB of address space in every format: the reports write
// it without copies of their own.
TEST(CaptureRun, HugeOutputIsReportedWithinAMemoryLimit) {
    const std::vector<std::pair<std::string, std::string>> formats = {
        {"pretty", "\ntest result: FAILED. 0 passed; 1 failed;"},
        {"terse", "\ntest result: FAILED. 0 passed; 1 failed;"},
        {"json", "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 1"},
        {"junit", "</testsuite></testsuites>\n"}};
    for (const auto& [format, end] : formats) {
        const ProcessResult r = run_limited("400000", format);
        EXPECT_EQ(r.signal, 0) << format << "\n" << r.err;
        EXPECT_EQ(r.exit_code, 101) << format;
        EXPECT_GT(r.out.size(), 100'000'000U) << format;
        EXPECT_NE(r.out.find(end, r.out.size() - 1000), std::string::npos) << format;
        EXPECT_EQ(r.err, "") << format;
    }
}

// When the runner itself runs out of memory (here: the capture buffer cannot grow), the run ends
// with a clear error naming the test and status 101, and what was reported so far stays.
TEST(CaptureRun, OutOfMemoryInTheRunnerIsAClearError) {
    const ProcessResult r = run_limited("150000", "pretty");
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "\nrunning 1 test\ntest huge_prints_100_mb ... ");
    EXPECT_EQ(r.err,
              "error: out of memory while capturing the output of test `huge_prints_100_mb`\n");
}
#endif

}  // namespace
}  // namespace quarrow::testing
