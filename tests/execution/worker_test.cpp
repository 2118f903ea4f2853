// Starting, capturing, judging and joining tests with hand-made descriptors.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "execution/execution_internal.hpp"
#include "quarrow/test.hpp"

namespace quarrow::test {
namespace {

using Kind = TestVerdict::Kind;

// The check has to stay exactly two lines below this one, since its report is expected to name
// that line. A line put in between, even a comment, makes FailedCheckLeavesItsReportInTheOutput
// fail.
constexpr std::uint32_t kCheckLine = __LINE__ + 2;
TestResult fails_a_check() {
    QUARROW_ASSERT_EQ(1 + 1, 3);
    return TestResult::success();
}

// The exception of the failed check ends in the catch and the body returns success, so nothing
// that comes back from the call tells of the failure. It has to be recorded at the moment the
// check fails.
TestResult swallows_a_failed_check() {
    try {
        QUARROW_ASSERT_EQ(1, 2);
    } catch (...) {
    }
    return TestResult::success();
}

TestResult passes_quietly() {
    return TestResult::success();
}

TestResult prints_and_passes() {
    std::cout << "to cout " << 42 << '\n';
    std::cerr << "to cerr\n";
    std::clog << "to clog" << std::endl;
    println("to println");
    eprint("to eprint");
    return TestResult::success();
}

// The status 3 turns into a failure text containing "non-zero status code (3)". The body returns
// it and throws nothing, and no report is written.
TestResult returns_failure_text() {
    return termination_from_status(3);
}

TestResult overflows() {
    fail("attempt to add with overflow", QUARROW_HERE());
    return TestResult::success();
}

TestResult throws_runtime_error() {
    throw std::runtime_error("bad input");
}

struct NotAnError {};
TestResult throws_plain_value() {
    throw NotAnError{};
}

TestResult prints_from_child_thread() {
    std::cout << "parent before\n";
    std::thread child([] { std::cout << "from the child\n"; });
    child.join();
    std::cout << "parent after\n";
    return TestResult::success();
}

TestResult child_leaves_partial_line() {
    // The child's unfinished text is handed over when its thread ends, which join() waits for
    // before the parent prints. That puts it in front of the parent's.
    std::thread child([] { std::cout << "no line end"; });
    child.join();
    std::cout << "|parent partial";
    return TestResult::success();
}

TestResult partial_line_spans_a_child() {
    // What follows the line end stays pending for the parent's thread, so the child's whole line
    // goes in front of it and the parent's line is not split.
    std::cout << "first\nparent ";
    std::thread child([] { std::cout << "child line\n"; });
    child.join();
    std::cout << "continues\n";
    return TestResult::success();
}

// A thread the body leaves running, printing until the test has been delivered.
struct LateWriter {
    std::atomic<bool> stop{false};
    // Kept outside the body because a std::thread destroyed while still joinable ends the process;
    // the test joins it after delivery.
    std::thread thread;
};
LateWriter late_writer;

TestResult leaves_a_writer_running() {
    std::cout << "body line\n";
    late_writer.thread = std::thread([] {
        while (!late_writer.stop.load()) {
            // Each line is written in two pieces, so that delivery can fall between them.
            std::cout << "late "
                      << "line\n";
        }
    });
    // Gives the writer time to get some lines out before the body returns. Without it the output
    // might hold the body's line alone, and the test would have little to check.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return TestResult::success();
}

TestResult many_threads_print() {
    std::vector<std::thread> threads;
    for (int t = 0; t < 64; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // Five insertions make up one line, so 64 threads writing at once would mix their
                // pieces if each piece went straight to the shared output.
                std::cout << "thread " << t << " line " << i << " end\n";
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    return TestResult::success();
}

TestResult ends_its_thread() {
    std::cout << "before pthread_exit\n";
    // This call does not return, so the body yields no TestResult and needs no return statement. A
    // completion still has to be delivered, or the pop() in run() would wait forever.
    pthread_exit(nullptr);
}

TestResult reports_thread_name() {
    // A Linux thread name takes up to 16 bytes with its terminating zero; with a smaller buffer
    // the call below fails.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::cout << name << '\n';
    return TestResult::success();
}

TestDescriptor descriptor(std::string_view name, TestBody body,
                          ShouldPanic expectation = ShouldPanic{}) {
    TestDescriptor desc;
    desc.name = name;
    desc.body = body;
    desc.source_path = "tests/execution/worker_test.cpp";
    // An invented place in the file. Reports of exceptions and of missing failures show this 7:9,
    // while a failed check shows its own line.
    desc.start_line = 7;
    desc.start_col = 9;
    desc.should_panic = expectation;
    return desc;
}

class StartTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { install_capture_hooks(); }

    // The completion is returned after join_test because that call can still turn an ok into a
    // failure. pop() waits for a delivery and takes whatever completion comes next, so the queue
    // has to be empty and no other test running when this is called.
    TestCompletion run(const TestDescriptor& desc, const RunOptions& options = {},
                       bool force_ignore = false) {
        auto handle = start_test(SelectedTest{7, desc}, force_ignore, options, queue_);
        TestCompletion completion = queue_->pop();
        join_test(std::move(handle), completion);
        return completion;
    }

    // Shared, because start_test is given the queue for a delivery that can come from the worker's
    // thread. GoogleTest makes a new fixture object for each test, so no completion is carried
    // over from one to the next.
    std::shared_ptr<CompletionQueue> queue_ = std::make_shared<CompletionQueue>();
};

// The header line of a report, with the thread id replaced.
std::string without_thread_id(const std::string& text) {
    return std::regex_replace(text, std::regex("' \\([0-9]+\\) panicked"), "' (ID) panicked");
}

TEST_F(StartTest, PassingTestHasOkAndNoOutput) {
    const TestCompletion completion = run(descriptor("quiet", &passes_quietly));
    // The 7 is what run() puts into the SelectedTest. It has to come back unchanged, so that a
    // completion can be matched to the test it belongs to.
    EXPECT_EQ(completion.seq, 7u);
    EXPECT_EQ(completion.desc.name, "quiet");
    EXPECT_EQ(completion.verdict, TestVerdict::ok());
    EXPECT_EQ(completion.output.view(), "");
    EXPECT_FALSE(completion.exec_time.has_value());
}

TEST_F(StartTest, FailedCheckLeavesItsReportInTheOutput) {
    const TestCompletion completion = run(descriptor("checks_sum", &fails_a_check));
    EXPECT_EQ(completion.verdict, TestVerdict::failed());
    // Column 5 is where the check starts in its line, after four spaces. The operands are shown
    // evaluated: 1 + 1 appears as 2.
    const std::string header =
        "\nthread 'checks_sum' (ID) panicked at tests/execution/worker_test.cpp:" +
        std::to_string(kCheckLine) +
        ":5:\nassertion `left == right` failed\n  left: 2\n right: 3\n";
    // Compared up to the header's length, so a backtrace note after it makes no difference.
    EXPECT_EQ(without_thread_id(std::string(completion.output.view())).substr(0, header.size()),
              header);
}

TEST_F(StartTest, CaughtFailedCheckStillFailsTheTest) {
    EXPECT_EQ(run(descriptor("swallows", &swallows_a_failed_check)).verdict, TestVerdict::failed());
    // Expected to fail: the failed check counts even though the body caught it.
    const ShouldPanic expectation{ShouldPanic::Kind::YesWithMessage, "left == right"};
    EXPECT_EQ(run(descriptor("swallows", &swallows_a_failed_check, expectation)).verdict,
              TestVerdict::ok());
    // The next test on a fresh worker starts clean.
    EXPECT_EQ(run(descriptor("quiet", &passes_quietly)).verdict, TestVerdict::ok());
}

TEST_F(StartTest, ReportGoesToStandardErrorWithCaptureOff) {
    RunOptions options;
    options.no_capture = true;
    ::testing::internal::CaptureStderr();
    const TestCompletion completion = run(descriptor("checks_sum", &fails_a_check), options);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(completion.verdict, TestVerdict::failed());
    EXPECT_EQ(completion.output.view(), "");
    EXPECT_NE(without_thread_id(err).find("\nthread 'checks_sum' (ID) panicked at "),
              std::string::npos)
        << err;
}

TEST_F(StartTest, CapturesStreamsAndPrintCalls) {
    const TestCompletion completion = run(descriptor("printer", &prints_and_passes));
    EXPECT_EQ(completion.verdict, TestVerdict::ok());
    EXPECT_EQ(completion.output.view(), "to cout 42\nto cerr\nto clog\nto println\nto eprint");
}

TEST_F(StartTest, CapturesWhatChildThreadsPrint) {
    EXPECT_EQ(run(descriptor("parent", &prints_from_child_thread)).output.view(),
              "parent before\nfrom the child\nparent after\n");
    // Partial lines are kept, not lost, when their thread ends or the test ends.
    EXPECT_EQ(run(descriptor("partial", &child_leaves_partial_line)).output.view(),
              "no line end|parent partial");
}

TEST_F(StartTest, PartialLineWaitsWhileAChildPrints) {
    EXPECT_EQ(run(descriptor("spans", &partial_line_spans_a_child)).output.view(),
              "first\nchild line\nparent continues\n");
}

TEST_F(StartTest, ThreadStillPrintingAtDeliveryLeavesWholeLines) {
    auto handle = start_test(SelectedTest{1, descriptor("late", &leaves_a_writer_running)}, false,
                             RunOptions{}, queue_);
    // The order matters: pop() returns while the writer is still printing, and it is stopped after
    // that. Stopping it first would leave no printing to race with the delivery.
    TestCompletion completion = queue_->pop();
    late_writer.stop = true;
    late_writer.thread.join();
    join_test(std::move(handle), completion);
    const std::string output(completion.output.view());
    ASSERT_EQ(output.substr(0, 10), "body line\n");
    // Both "body line\n" and "late line\n" are 10 bytes long, so steps of 10 go from line to line.
    // A last line cut short gives a shorter piece and fails the comparison.
    for (std::size_t at = 10; at < output.size(); at += 10) {
        ASSERT_EQ(output.substr(at, 10), "late line\n") << "at " << at;
    }
}

TEST_F(StartTest, LinesOfConcurrentThreadsStayWhole) {
    const std::string output(run(descriptor("many", &many_threads_print)).output.view());
    std::map<int, int> next_line;
    std::size_t lines = 0;
    std::size_t start = 0;
    const std::regex line_form("thread ([0-9]+) line ([0-9]+) end");
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        // Has to end the test here: with npos, end + 1 would wrap to 0 and the loop would start
        // over without end.
        ASSERT_NE(end, std::string::npos) << "unterminated line";
        const std::string line = output.substr(start, end - start);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, line_form)) << line;
        // Each thread's lines arrive in its own order.
        EXPECT_EQ(std::stoi(match[2]), next_line[std::stoi(match[1])]++) << line;
        ++lines;
        start = end + 1;
    }
    // 64 threads of 200 lines make 12800. Together with the order check this shows that no line
    // was lost or doubled.
    EXPECT_EQ(lines, 64u * 200u);
    EXPECT_EQ(next_line.size(), 64u);
}

TEST_F(StartTest, WorkerThreadIsNamedAfterTheTest) {
    EXPECT_EQ(run(descriptor("short_name", &reports_thread_name)).output.view(), "short_name\n");
    // The system keeps 15 bytes of a longer name.
    EXPECT_EQ(run(descriptor("a_rather_long_test_name", &reports_thread_name)).output.view(),
              "a_rather_long_t\n");
}

TEST_F(StartTest, ReportsShowTheWholeName) {
    const TestCompletion completion =
        run(descriptor("a_rather_long_test_name_that_fails", &fails_a_check));
    // The system's thread name is cut at 15 bytes, so the report has to get the whole name from
    // elsewhere, such as the descriptor.
    EXPECT_NE(completion.output.view().find("\nthread 'a_rather_long_test_name_that_fails' ("),
              std::string::npos);
}

TEST_F(StartTest, IgnoredTestsNeverRun) {
    // A body that fails and is expected to fail would be judged ok if it ran, so the ignored
    // verdict cannot come from running it.
    TestDescriptor desc =
        descriptor("ignored", &fails_a_check, ShouldPanic{ShouldPanic::Kind::Yes, {}});
    desc.ignore = true;
    RunOptions options;
    // With limits set, a test that ran would have an execution time, which gives its absence below
    // a meaning.
    options.time_limits = TimeLimits{};
    auto handle = start_test(SelectedTest{3, desc}, false, options, queue_);
    EXPECT_FALSE(handle.has_value());
    // Delivered before start_test returned.
    auto completion = queue_->pop_until(std::chrono::steady_clock::now());
    ASSERT_TRUE(completion.has_value());
    EXPECT_EQ(completion->verdict, TestVerdict::ignored());
    EXPECT_EQ(completion->output.view(), "");
    EXPECT_FALSE(completion->exec_time.has_value());

    desc.ignore = false;
    // The descriptor no longer asks to be ignored, so the argument alone has to bring it about.
    handle = start_test(SelectedTest{4, desc}, /*force_ignore=*/true, options, queue_);
    EXPECT_FALSE(handle.has_value());
    completion = queue_->pop_until(std::chrono::steady_clock::now());
    ASSERT_TRUE(completion.has_value());
    EXPECT_EQ(completion->seq, 4u);
    EXPECT_EQ(completion->verdict, TestVerdict::ignored());
}

TEST_F(StartTest, JudgesBodiesByTheirExpectation) {
    const ShouldPanic yes{ShouldPanic::Kind::Yes, {}};
    const ShouldPanic overflow{ShouldPanic::Kind::YesWithMessage, "overflow"};
    const ShouldPanic absent{ShouldPanic::Kind::YesWithMessage, "absent"};
    EXPECT_EQ(run(descriptor("a", &overflows, overflow)).verdict, TestVerdict::ok());
    EXPECT_EQ(run(descriptor("b", &overflows, absent)).verdict,
              TestVerdict::failed_with("panic did not contain expected string\n"
                                       "      panic message: \"attempt to add with overflow\"\n"
                                       " expected substring: \"absent\""));
    EXPECT_EQ(run(descriptor("c", &passes_quietly, yes)).verdict,
              TestVerdict::failed_with(
                  "test did not panic as expected at tests/execution/worker_test.cpp:7:9"));
    EXPECT_EQ(run(descriptor("d", &throws_runtime_error,
                             ShouldPanic{ShouldPanic::Kind::YesWithMessage, "bad"}))
                  .verdict,
              TestVerdict::ok());
    EXPECT_EQ(run(descriptor("e", &throws_plain_value, absent)).verdict,
              TestVerdict::failed_with("expected panic with string value,\n"
                                       " found non-string value: `quarrow::test::(anonymous "
                                       "namespace)::NotAnError`\n"
                                       "     expected substring: \"absent\""));
}

TEST_F(StartTest, FailureTextFailsWithoutAReport) {
    const TestCompletion completion = run(descriptor("status", &returns_failure_text));
    EXPECT_EQ(completion.verdict, TestVerdict::failed());
    EXPECT_EQ(completion.output.view(), "");
    const ShouldPanic status{ShouldPanic::Kind::YesWithMessage, "non-zero status code (3)"};
    EXPECT_EQ(run(descriptor("status", &returns_failure_text, status)).verdict, TestVerdict::ok());
}

TEST_F(StartTest, ExceptionsAreReportedWhereTheyAreCaught) {
    // C++ does not tell a handler where an exception was thrown, so the report shows the
    // descriptor's 7:9 instead.
    const TestCompletion error = run(descriptor("throws", &throws_runtime_error));
    EXPECT_EQ(error.verdict, TestVerdict::failed());
    EXPECT_NE(without_thread_id(std::string(error.output.view()))
                  .find("\nthread 'throws' (ID) panicked at tests/execution/worker_test.cpp:7:9:\n"
                        "test body threw an exception of type `std::runtime_error`: bad input\n"),
              std::string::npos)
        << error.output.view();
    const TestCompletion value = run(descriptor("throws_value", &throws_plain_value));
    EXPECT_EQ(value.verdict, TestVerdict::failed());
    EXPECT_NE(value.output.view().find("test body threw an exception of type "
                                       "`quarrow::test::(anonymous namespace)::NotAnError`\n"),
              std::string::npos)
        << value.output.view();
}

TEST_F(StartTest, ExecutionTimeOnlyWithTimeLimits) {
    RunOptions options;
    EXPECT_FALSE(run(descriptor("t", &passes_quietly), options).exec_time.has_value());
    options.time_limits = TimeLimits{};
    EXPECT_TRUE(run(descriptor("t", &passes_quietly), options).exec_time.has_value());
    EXPECT_EQ(run(descriptor("t", &passes_quietly), options).verdict, TestVerdict::ok());
}

TEST_F(StartTest, TimeLimitTurnsOnlyPassesIntoFailures) {
    RunOptions options;
    TimeLimits limits;
    limits.ensure_time = true;
    // Limits of 0 and 1 ns, which even an almost empty body reaches. They apply here because
    // descriptor() leaves the test type at its default.
    limits.integration = DurationLimits{Duration(0), Duration(1)};
    options.time_limits = limits;
    EXPECT_EQ(run(descriptor("slow", &passes_quietly), options).verdict,
              TestVerdict::time_limit_exceeded());
    EXPECT_EQ(run(descriptor("slow_failure", &fails_a_check), options).verdict,
              TestVerdict::failed());
    limits.ensure_time = false;
    // The options hold their own copy of the limits, so the change has to be assigned again to
    // take effect.
    options.time_limits = limits;
    const TestCompletion unchecked = run(descriptor("slow", &passes_quietly), options);
    EXPECT_EQ(unchecked.verdict, TestVerdict::ok());
    EXPECT_TRUE(unchecked.exec_time.has_value());
}

TEST_F(StartTest, BodyEndingItsThreadStillDeliversAFailure) {
    const TestCompletion completion = run(descriptor("exits", &ends_its_thread));
    EXPECT_EQ(completion.verdict,
              TestVerdict::failed_with("test thread exited before the test ended (pthread_exit)"));
    EXPECT_EQ(completion.output.view(), "before pthread_exit\n");
}

TEST_F(StartTest, NoCaptureLeavesOutputEmpty) {
    RunOptions options;
    // With capture off the prints go to the process's own streams, which is why standard output is
    // taken aside around the run.
    options.no_capture = true;
    ::testing::internal::CaptureStdout();
    const TestCompletion completion = run(descriptor("printer", &prints_and_passes), options);
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_EQ(completion.output.view(), "");
}

// The thread ends at once but stays joinable until it is joined, so join_test gets a real thread
// to wait for.
void* finishes_at_once(void*) {
    return nullptr;
}

TEST(JoinTest, FailureAfterDeliveringOkChangesOnlyOk) {
    for (const auto& [before, after] : std::vector<std::pair<TestVerdict, TestVerdict>>{
             {TestVerdict::ok(), TestVerdict::failed_with("panicked after reporting success")},
             {TestVerdict::failed(), TestVerdict::failed()},
             {TestVerdict::time_limit_exceeded(), TestVerdict::time_limit_exceeded()},
         }) {
        auto state = std::make_shared<WorkerHandle::State>();
        ASSERT_EQ(pthread_create(&state->thread, nullptr, &finishes_at_once, nullptr), 0);
        state->phase = WorkerHandle::State::kOwnThread;
        state->failed_after_delivery = true;
        TestCompletion completion;
        completion.verdict = before;
        join_test(WorkerHandle(state, nullptr, -1), completion);
        // An ok becomes a failure with a message, while the two verdicts that are failures already
        // stay as they are, so the first reason is not overwritten.
        EXPECT_EQ(completion.verdict, after);
    }
    TestCompletion completion;
    // Ignored tests have no handle. The completion's default verdict, ok, has to come through such
    // a call unchanged.
    join_test(std::nullopt, completion);
    EXPECT_EQ(completion.verdict, TestVerdict::ok());
}

}  // namespace
}  // namespace quarrow::test
