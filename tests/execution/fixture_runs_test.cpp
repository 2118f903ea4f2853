// End-to-end runs of the execution fixture: each case is a fresh process, so the settings read
// once per process, the first-report note and crashes can all be observed.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

// Starts two fixture programs as child processes and compares their standard output, standard
// error, exit code and ending signal with expected text. The FixtureRun tests launch one program
// and read a verdict, exec_time and output block from it; the ThroughTheRunner tests launch the
// other with the runner's command line and read its test report. Expected failure text is
// assembled from check_report, the source paths and kNote, and actual text goes through normalize
// first where a thread id or a time would vary. The tests share only constants, so their order
// does not matter.
const std::string kFixture = QUARROW_EXECUTION_FIXTURE;
const std::string kRunnerFixture = QUARROW_EXECUTION_RUNNER_FIXTURE;
// The reports quote positions in this source, such as 39:5 or 77:14, so moving code in the fixture
// means updating the numbers expected here.
const std::string kSource = "tests/execution/fixtures/execution_fixture_tests.cpp";
const std::string kStackSource = "tests/execution/fixtures/stack_fixture_tests.cpp";
// Closes a report when no trace was asked for. A report that carries a trace must not end with it.
const std::string kNote =
    "note: run with `QUARROW_BACKTRACE=1` environment variable to display a backtrace\n";

// Puts the test name first and the flags after it, then hands the environment over by move. In
// env, an empty optional stands for a variable that is unset, which differs from one set to the
// empty string.
ProcessResult run_fixture(const std::string& test, std::vector<std::string> flags = {},
                          std::map<std::string, std::optional<std::string>> env = {}) {
    ProcessOptions options;
    options.args = {test};
    options.args.insert(options.args.end(), flags.begin(), flags.end());
    options.env = std::move(env);
    return run_process(kFixture, options);
}

// Builds the report of a failed equality check, without the note, so that callers can add kNote or
// a trace. It contains the placeholder {tid}, so it matches only text that went through normalize.
// The column defaults to 5; the check inside the std::thread body sits at column 9.
std::string check_report(const std::string& name, int line, const std::string& left,
                         const std::string& right, int column = 5) {
    return "\nthread '" + name + "' ({tid}) panicked at " + kSource + ":" + std::to_string(line) +
           ":" + std::to_string(column) + ":\nassertion `left == right` failed\n  left: " + left +
           "\n right: " + right + "\n";
}

TEST(FixtureRun, FailedCheckIsCapturedWithTheNote) {
    const std::string expected =
        "verdict: failed\nexec_time: absent\noutput:\n"
        "printed before the check\n" +
        check_report("check_fails", 39, "2", "3") + kNote;
    // An unset variable and the value 0 must give the same result: no trace, and the note in its
    // place.
    for (const std::optional<std::string>& value : {std::optional<std::string>{}, {"0"}}) {
        const ProcessResult result = run_fixture("check_fails", {}, {{"QUARROW_BACKTRACE", value}});
        EXPECT_EQ(normalize(result.out), expected);
        EXPECT_EQ(result.err, "");
        // Run directly, the fixture reports failure through its verdict line and still exits with
        // 0; behind the runner the same failing check gives 101.
        EXPECT_EQ(result.exit_code, 0);
    }
}

TEST(FixtureRun, WithCaptureOffTheReportGoesToStandardError) {
    const ProcessResult result = run_fixture("check_fails", {"--nocapture"});
    // The printed line now comes before the verdict, because it was written at once, and the
    // output section stays empty.
    EXPECT_EQ(result.out,
              "printed before the check\nverdict: failed\nexec_time: absent\noutput:\n");
    EXPECT_EQ(normalize(result.err), check_report("check_fails", 39, "2", "3") + kNote);
}

TEST(FixtureRun, ShortTraceShowsOnlyTheTestsFrames) {
    const ProcessResult result =
        run_fixture("check_fails_in_helper", {}, {{"QUARROW_BACKTRACE", "1"}});
    const std::string& out = result.out;
    const std::string header = check_report("check_fails_in_helper", 28, "1", "2");
    // 42 is the length of the three lines before the report: 16 for the verdict, 18 for exec_time
    // and 8 for output, newlines included. Only this prefix is compared, as the trace that follows
    // depends on the build.
    ASSERT_EQ(normalize(out).substr(0, 42 + header.size()),
              "verdict: failed\nexec_time: absent\noutput:\n" + header)
        << out;
    EXPECT_NE(out.find("stack backtrace:\n   0: "), std::string::npos) << out;
    // The header cannot satisfy this search by accident: it names check_fails_in_helper, which
    // does not contain check_in_helper, so the match has to come from a frame.
    EXPECT_NE(out.find("check_in_helper"), std::string::npos) << out;
    EXPECT_NE(out.find("quarrow_test_check_fails_in_helper"), std::string::npos) << out;
    // The header writes 28:5 with a column, so a path followed by 28 and a newline can only be a
    // location line of the trace.
    EXPECT_NE(out.find(kSource + ":28\n"), std::string::npos) << out;
    // Neither the failure facility nor the frames below the test body.
    for (const char* hidden : {"quarrow::test::fail", "invoke_body", "worker_main", "0x"}) {
        EXPECT_EQ(out.find(hidden), std::string::npos) << hidden << "\n" << out;
    }
    // The reader already has a trace, so the hint changes: it names the value full instead of
    // explaining how to turn traces on.
    EXPECT_EQ(out.find("note: run with"), std::string::npos) << out;
    EXPECT_NE(out.find("QUARROW_BACKTRACE=full"), std::string::npos) << out;
}

TEST(FixtureRun, FullTraceShowsEveryFrame) {
    const ProcessResult result =
        run_fixture("check_fails_in_helper", {}, {{"QUARROW_BACKTRACE", "full"}});
    const std::string& out = result.out;
    // These include names that the short trace must hide, and the first entry requires an address
    // right after the frame number.
    for (const char* shown :
         {"stack backtrace:\n   0: 0x", "quarrow::test::fail(", "check_in_helper",
          "quarrow::test::detail::invoke_body", "worker_main"}) {
        EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
    }
    // With everything shown there is nothing left to suggest, so neither form of the note may
    // appear.
    EXPECT_EQ(out.find("note:"), std::string::npos) << out;
}

TEST(FixtureRun, ChildThreadOutputIsCaptured) {
    const ProcessResult result = run_fixture("prints_from_child_thread");
    EXPECT_EQ(result.out, "verdict: ok\nexec_time: absent\noutput:\nprinted by a child thread\n");
}

TEST(FixtureRun, TimeLimitsGiveAnExecutionTime) {
    // Only the presence of a time is reported, not its value, which keeps the comparison exact.
    const ProcessResult result = run_fixture("passes", {"--time-limits"});
    EXPECT_EQ(result.out, "verdict: ok\nexec_time: present\noutput:\na passing test prints\n");
}

TEST(FixtureRun, SixtyFourThreadsKeepEveryLineWhole) {
    const ProcessResult result = run_fixture("many_threads_print");
    const std::string prefix = "verdict: ok\nexec_time: absent\noutput:\n";
    ASSERT_EQ(result.out.substr(0, prefix.size()), prefix);
    // Holds the line number expected next from each thread. Threads may interleave freely, but the
    // lines of one thread must arrive in order, without gaps or repeats.
    std::vector<int> next_line(64, 0);
    std::size_t lines = 0;
    std::size_t start = prefix.size();
    const std::string& out = result.out;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "unterminated last line";
        int thread = -1;
        int line = -1;
        int consumed = 0;
        const std::string text = out.substr(start, end - start);
        // The conversion %n does not count towards the result, so 2 means that both numbers were
        // read. If the closing word end is missing, sscanf still returns 2 but leaves consumed at
        // 0, and the length check below fails.
        ASSERT_EQ(std::sscanf(text.c_str(), "thread %d line %d end%n", &thread, &line, &consumed),
                  2)
            << text;
        ASSERT_EQ(static_cast<std::size_t>(consumed), text.size()) << text;
        // Must come before the next check, which uses thread as an index into 64 entries.
        ASSERT_TRUE(thread >= 0 && thread < 64) << text;
        ASSERT_EQ(line, next_line[thread]) << text;
        ++next_line[thread];
        ++lines;
        start = end + 1;
    }
    // 64 threads times 10000 lines. The total catches lines missing at the end of a thread's
    // output, which the order check cannot notice.
    EXPECT_EQ(lines, 640000u);
}

TEST(FixtureRun, StackSizeVariable) {
    // A plain decimal number is accepted, with or without a leading plus. Anything else falls back
    // to 2097152 bytes (2 MiB): 1e6, a negative number, an empty value, a lone plus, or twenty
    // nines, which exceed the 64-bit maximum.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "2097152"}, {"+1048576", "1048576"}, {"1048576", "1048576"},
        {"4194304", "4194304"},    {"1e6", "2097152"},      {"-5", "2097152"},
        {"", "2097152"},           {"+", "2097152"},        {"99999999999999999999", "2097152"},
    };
    for (const auto& [value, size] : cases) {
        const ProcessResult result =
            run_fixture("reports_stack_sizes", {}, {{"QUARROW_MIN_STACK", value}});
        // The size must hold for the worker that runs the test and also for a thread the test
        // starts itself.
        EXPECT_EQ(result.out, "verdict: ok\nexec_time: absent\noutput:\nworker stack " + size +
                                  "\nchild stack " + size + "\n")
            << (value ? *value : "(unset)");
    }
}

TEST(FixtureRun, RefusedThreadRunsTheTestOnTheCallingThread) {
    // A stack this large cannot be had: the system refuses the thread as a temporary shortage.
    const ProcessResult result =
        run_fixture("check_fails", {}, {{"QUARROW_MIN_STACK", "18446744073709551615"}});
    // The value is the largest 64-bit number, so it parses and is really requested. The report
    // naming main instead of check_fails shows where the body ran.
    EXPECT_EQ(normalize(result.out),
              "verdict: failed\nexec_time: absent\noutput:\n"
              "printed before the check\n" +
                  check_report("main", 39, "2", "3") + kNote);
    EXPECT_EQ(result.exit_code, 0);
}

TEST(FixtureRun, FailureOnTheRunnersThreadEndsTheProcess) {
    ProcessOptions options;
    options.args = {"--fail-on-runner-thread"};
    const ProcessResult result = run_process(kFixture, options);
    EXPECT_EQ(result.exit_code, 101);
    // The text has no final newline, so it also shows that a partial line is written out before
    // the process ends.
    EXPECT_EQ(result.out, "printed by the runner's thread");
    EXPECT_EQ(normalize(result.err),
              "\nthread 'main' ({tid}) panicked at runner/src/somewhere.cpp:12:3:\n"
              "the runner's own check failed\n" +
                  kNote);
}

TEST(FixtureRun, CrashBySegmentationFaultKeepsTheOutput) {
    const ProcessResult result = run_fixture("dereferences_null");
    EXPECT_EQ(result.signal, SIGSEGV);
    // No verdict block appears, since the process dies before it could be printed; the captured
    // text, including the unfinished line, is still written out.
    EXPECT_EQ(result.out, "before the crash\na partial line");
    EXPECT_EQ(normalize(result.err), "\nthread 'dereferences_null' ({tid}) panicked at " + kSource +
                                         ":77:14:\nfatal signal SIGSEGV (segmentation "
                                         "fault)\n" +
                                         kNote);
}

// The runner's handler saves the action it replaces: after the abort flush the earlier handler
// runs once, and when it returns the default action ends the process. The address and thread
// sanitizers' runtimes install handlers of their own before the program starts, which are not
// given the signal again: there the default action follows at once.
TEST(FixtureRun, CrashGoesOnToTheEarlierSignalHandler) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool chained = false;
#elif defined(__has_feature)
    // Clang answers through __has_feature. It is tested with defined first because a compiler
    // without it could not parse the call.
    const bool chained = !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer);
#else
    const bool chained = true;
#endif
    const ProcessResult result = run_fixture("dereferences_null", {"--earlier-segv-handler"});
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(result.out, "before the crash\na partial line");
    EXPECT_EQ(normalize(result.err), "\nthread 'dereferences_null' ({tid}) panicked at " + kSource +
                                         ":77:14:\nfatal signal SIGSEGV (segmentation fault)\n" +
                                         kNote +
                                         (chained ? "the earlier SIGSEGV handler ran\n" : ""));
}

TEST(FixtureRun, CrashBySegmentationFaultWithShortTrace) {
    const ProcessResult result = run_fixture("dereferences_null", {}, {{"QUARROW_BACKTRACE", "1"}});
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(result.out, "before the crash\na partial line");
    // The trace starts at the faulting function (its name may stay mangled: demangling
    // allocates, which a signal handler must not).
    const std::string start = "stack backtrace:\n   0: ";
    const std::size_t at = result.err.find(start);
    ASSERT_NE(at, std::string::npos) << result.err;
    // Cuts out the rest of the frame 0 line. The start text is 23 characters long, so the frame
    // begins at at + 23 and ends before the next newline.
    const std::string first_frame = result.err.substr(
        at + start.size(), result.err.find('\n', at + start.size()) - at - start.size());
    // A mangled name still holds the function's identifier letter for letter, so this search works
    // in both forms.
    EXPECT_NE(first_frame.find("quarrow_test_dereferences_null"), std::string::npos) << result.err;
}

TEST(FixtureRun, CrashByTerminateDuringUnwinding) {
    const ProcessResult result = run_fixture("destructor_throws_during_unwinding");
    EXPECT_EQ(result.signal, SIGABRT);
    // The failed check had already been reported into the captured output, so it lands on standard
    // output; the later terminate report goes to standard error.
    EXPECT_EQ(normalize(result.out),
              "before the failure\n" +
                  check_report("destructor_throws_during_unwinding", 87, "1", "2") + kNote);
    // A failure while another is being handled gets the complete trace.
    const std::string header =
        "\nthread 'destructor_throws_during_unwinding' ({tid}) panicked at " + kSource +
        ":84:14:\nstd::terminate called after throwing an exception of "
        "type `std::runtime_error`: thrown by a destructor\n"
        "stack backtrace:\n   0: 0x";
    // Compared as a prefix because the header stops at 0x, just before an address that changes
    // between runs.
    EXPECT_EQ(normalize(result.err).substr(0, header.size()), header) << result.err;
    EXPECT_NE(result.err.find("quarrow_test_destructor_throws_during_unwinding"), std::string::npos)
        << result.err;
}

// The check fails the test and ends its thread; the body goes on after the join.
TEST(FixtureRun, CheckFailingInStdThreadFailsTheTest) {
    const ProcessResult result = run_fixture("check_fails_in_std_thread");
    EXPECT_EQ(result.exit_code, 0);
    // The report names the thread <unnamed>, not the test, yet the test's verdict is failed
    // although its body ran to the end.
    EXPECT_EQ(normalize(result.out),
              "verdict: failed\nexec_time: absent\noutput:\nbefore the thread\nin the thread\n" +
                  check_report("<unnamed>", 94, "10", "20", 9) + kNote + "after the join\n");
    EXPECT_EQ(result.err, "");
}

// The same faults behind the runner's entry, one worker thread.
ProcessResult run_through_runner(const std::string& test, std::vector<std::string> flags = {}) {
    ProcessOptions options;
    // Several fixture names begin with another one, such as check_fails and check_fails_in_helper,
    // so --exact keeps the run to one test. With a single thread the test's name is printed before
    // it runs, which is why crash output follows the name on the same line.
    options.args = {test, "--exact", "--test-threads", "1"};
    options.args.insert(options.args.end(), flags.begin(), flags.end());
    return run_process(kRunnerFixture, options);
}

// Workers run on stacks that earlier workers used and gave back; each keeps its guard.
TEST(ThroughTheRunner, EveryWorkerStackHasAGuardBelowIt) {
    for (const std::string threads : {"1", "4"}) {
        ProcessOptions options;
        // check_fails sorts first: with one thread, the guard is checked on the stack it used.
        options.args = {"check_fails",    "has_a_guard_below_its_stack",
                        "passes",         "--exact",
                        "--test-threads", threads};
        const ProcessResult result = run_process(kRunnerFixture, options);
        // Only this line is checked: check_fails makes the run as a whole fail, and with four
        // threads the order of the results can vary.
        EXPECT_NE(result.out.find("test has_a_guard_below_its_stack ... ok\n"), std::string::npos)
            << result.out;
    }
}

// The second test runs on the stack the first one used and gave back: the guard below it still
// stops the overflow, and the report names the test that overflowed.
TEST(ThroughTheRunner, CrashByStackOverflowOnAReusedStack) {
    ProcessOptions options;
    options.args = {"passes", "recurses_past_its_stack", "--exact", "--test-threads", "1"};
    const ProcessResult result = run_process(kRunnerFixture, options);
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(result.out,
              "\nrunning 2 tests\ntest passes ... ok\ntest recurses_past_its_stack ... before the "
              "overflow\n");
    // The report could not appear if the signal handler needed the exhausted stack, so this also
    // covers the handler having a stack of its own.
    EXPECT_EQ(normalize(result.err),
              "\nthread 'recurses_past_its_stack' ({tid}) panicked at " + kStackSource +
                  ":29:14:\nfatal signal SIGSEGV (segmentation fault)\n" + kNote);
}

TEST(ThroughTheRunner, CrashBySegmentationFault) {
    const ProcessResult result = run_through_runner("dereferences_null");
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_EQ(result.out,
              "\nrunning 1 test\ntest dereferences_null ... before the crash\na partial line");
    EXPECT_EQ(normalize(result.err), "\nthread 'dereferences_null' ({tid}) panicked at " + kSource +
                                         ":77:14:\nfatal signal SIGSEGV (segmentation "
                                         "fault)\n" +
                                         kNote);
}

TEST(ThroughTheRunner, CrashByTerminateDuringUnwinding) {
    const ProcessResult result = run_through_runner("destructor_throws_during_unwinding");
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_EQ(normalize(result.out),
              "\nrunning 1 test\ntest destructor_throws_during_unwinding ... before the failure\n" +
                  check_report("destructor_throws_during_unwinding", 87, "1", "2") + kNote);
    // Calling rfind with position 0 tests for a prefix: it gives 0 if the text starts with the
    // header and npos otherwise.
    EXPECT_EQ(normalize(result.err)
                  .rfind("\nthread 'destructor_throws_during_unwinding' ({tid}) "
                         "panicked at " +
                             kSource + ":84:14:\nstd::terminate called",
                         0),
              0u)
        << result.err;
}

TEST(ThroughTheRunner, CheckFailingInStdThreadFailsTheTest) {
    const ProcessResult result = run_through_runner("check_fails_in_std_thread");
    EXPECT_EQ(result.exit_code, 101);
    // How many tests the fixture has besides is not this test's concern.
    EXPECT_EQ(std::regex_replace(normalize(result.out), std::regex("[0-9]+ filtered out"),
                                 "{n} filtered out"),
              "\nrunning 1 test\ntest check_fails_in_std_thread ... FAILED\n\nfailures:\n\n"
              "---- check_fails_in_std_thread stdout ----\nbefore the thread\nin the thread\n" +
                  check_report("<unnamed>", 94, "10", "20", 9) + kNote +
                  "after the join\n\n\nfailures:\n    check_fails_in_std_thread\n\ntest result: "
                  "FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; {n} filtered out; finished "
                  "in {time}\n\n");
    EXPECT_EQ(result.err, "");
}

TEST(ThroughTheRunner, SixtyFourThreadsKeepEveryLineWhole) {
    // The test passes, and a passing test's output is left out of the report unless --show-output
    // is given.
    const ProcessResult result = run_through_runner("many_threads_print", {"--show-output"});
    EXPECT_EQ(result.exit_code, 0);
    std::vector<int> next_line(64, 0);
    std::size_t lines = 0;
    for (const std::string& text : lines_of(result.out)) {
        // A torn line may lack the word and be skipped here, but then the order check or the total
        // fails. The test's own name must not contain the word, or the runner's lines would reach
        // the parser.
        if (text.find("line") == std::string::npos) {
            continue;  // the runner's own report lines
        }
        int thread = -1;
        int line = -1;
        int consumed = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "thread %d line %d end%n", &thread, &line, &consumed),
                  2)
            << text;
        ASSERT_EQ(static_cast<std::size_t>(consumed), text.size()) << text;
        ASSERT_TRUE(thread >= 0 && thread < 64) << text;
        ASSERT_EQ(line, next_line[thread]) << text;
        ++next_line[thread];
        ++lines;
    }
    EXPECT_EQ(lines, 640000u);
}

TEST(ThroughTheRunner, FailedCheckInTheFailuresSection) {
    const ProcessResult result = run_through_runner("check_fails");
    EXPECT_EQ(result.exit_code, 101);
    const std::string section = "---- check_fails stdout ----\nprinted before the check\n" +
                                check_report("check_fails", 39, "2", "3") + kNote;
    // A search is enough, as the text around the section is not checked here; the section itself
    // must hold the output, the report and the note without a break.
    EXPECT_NE(normalize(result.out).find(section), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace quarrow::testing
