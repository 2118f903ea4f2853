// Test execution: a worker thread per test, output capture, failure reports and verdicts.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/duration_format.hpp"
#include "internal/spin_lock.hpp"
#include "model/run_options.hpp"
#include "model/test_result.hpp"
#include "quarrow/test/descriptor.hpp"
#include "quarrow/test/source_location.hpp"

namespace quarrow::test {

// Unbounded multi-producer, single-consumer FIFO of completions. Shared by the run loop and the
// workers; it outlives abandoned workers, which can always deliver.
//
// Workers deliver at the rate short tests end, many at once: the ring is guarded by a spin lock,
// and a delivery makes no system call unless the run loop sleeps.
class CompletionQueue {
  public:
    // The sequence number of the completion that stands for an interruption: no test has it.
    static constexpr std::size_t kInterruptSeq = static_cast<std::size_t>(-1);
    // Before it sleeps the run loop looks out for a completion this long (or to its deadline, if
    // sooner): with short tests one comes sooner than a worker could wake a sleeping loop.
    static constexpr std::chrono::microseconds kLookOut{100};

    // The ring starts with room for a few completions: made on the run loop's thread, it spares
    // the first worker to finish an allocation.
    CompletionQueue() : ring_(16) {}

    void push(TestCompletion completion);
    // Makes the consumer's next pop, once the completions queued before have been taken, return
    // a completion whose seq is kInterruptSeq (one for any number of calls until it is taken).
    // Async-signal-safe: a signal handler wakes the run loop with it.
    void interrupt();
    // Waits without a time limit.
    TestCompletion pop();
    // Waits until the deadline at most; nothing when it passed without a completion.
    std::optional<TestCompletion> pop_until(std::chrono::steady_clock::time_point deadline);
    // True when a pop would return at once, or will within the look-out (or by `deadline`, if
    // sooner); yields the CPU while it looks.
    bool ready_soon(std::chrono::steady_clock::time_point deadline);
    // Whether the run loop looks out before it sleeps (on from the start). Tests that take a
    // while make it a loss: every CPU runs a worker, and a yield to one of them gives the CPU
    // away until the scheduler takes it back, up to a few milliseconds later, however soon the
    // completion comes. With 240 tests of 16 ms on 15 CPUs the loop took about 1 ms on average
    // to see a completion, against about 0.1 ms asleep.
    void set_look_out(bool look_out) { look_out_ = look_out; }

  private:
    // True when a pop would return at once.
    bool has_ready();
    std::optional<TestCompletion> take_ready();
    std::optional<TestCompletion> wait_for(const std::chrono::steady_clock::time_point* deadline);

    SpinLock ring_lock_;
    // A ring that doubles when full, so that queueing a completion allocates nothing once the
    // ring has grown to the number of completions in flight.
    std::vector<std::optional<TestCompletion>> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    // The consumer sleeps on `changes_`, which every push and interruption advances; a producer
    // wakes it only while it is waiting, so that a busy run loop costs no system call per test.
    std::atomic<std::uint32_t> changes_{0};
    std::atomic<bool> consumer_waiting_{false};
    std::atomic<bool> interrupted_{false};
    // The consumer's own setting.
    bool look_out_ = true;
};

class ThreadCreators;

// The worker thread of a started test.
class WorkerHandle {
  public:
    struct State;
    WorkerHandle(std::shared_ptr<State> state, ThreadCreators* creators, int placement,
                 std::chrono::steady_clock::time_point started = {})
        : state_(std::move(state)), creators_(creators), placement_(placement), started_(started) {}
    // The thread that runs the test. A creator thread may still be making it: then this waits
    // the few microseconds that takes.
    pthread_t thread() const;
    // The thread, when it has been made; nothing while a creator is still to make it.
    std::optional<pthread_t> thread_if_made() const;
    const std::shared_ptr<State>& state() const { return state_; }
    ThreadCreators* creators() const { return creators_; }
    int placement() const { return placement_; }
    // When the run loop started the test (with creators only).
    std::chrono::steady_clock::time_point started() const { return started_; }

  private:
    std::shared_ptr<State> state_;
    ThreadCreators* creators_;
    int placement_;
    std::chrono::steady_clock::time_point started_;
};

// Threads, each bound to one CPU, that make the workers of a parallel run where they will run.
//
// A thread created by a thread on another CPU starts with a wake-up of that CPU, which costs the
// creator more than many a test takes; a thread bound to its creator's CPU starts on that CPU's
// own run queue. So the run loop, which still decides what starts and when, chooses a CPU for each
// test (the one with the fewest of the run's tests on it, one with a creator and the most recently
// freed first) and hands the start to that CPU's creator, or to any creator when that CPU has
// none. The worker widens its binding to all of the process's CPUs before the body runs, so the
// test and the threads it creates see the process's CPUs as usual.
//
// Made and used by the run loop's thread only; destroying it stops the creators.
class ThreadCreators {
  public:
    struct Shared;
    // Creators for a parallel run: one per CPU the process may use, at most `wanted` (no more
    // than the run's thread count) and kMaxCreators. Nothing when that is fewer than two, or the
    // system refuses their threads: the run loop then makes every worker itself.
    static std::unique_ptr<ThreadCreators> for_run(std::uint64_t wanted);
    // Threads creating threads at once contend on the kernel's lock on process ids: on 15 CPUs,
    // 15 creators cost twice the CPU time of 8 but less wall time (5.1 against 5.7 µs a test),
    // and fewer creators than CPUs leave workers to be started from another CPU.
    static constexpr std::size_t kMaxCreators = 16;

    explicit ThreadCreators(std::unique_ptr<Shared> shared);
    ThreadCreators(const ThreadCreators&) = delete;
    ThreadCreators& operator=(const ThreadCreators&) = delete;
    ~ThreadCreators();

    Shared& shared() { return *shared_; }
    // True while the run's tests are short enough for the run loop to look out for the next
    // completion rather than sleep.
    bool tests_are_short() const;

  private:
    std::unique_ptr<Shared> shared_;
};

// Starts a test. Delivers exactly one completion on the queue: before returning for an ignored
// test (or one forced to be ignored, or one run on this thread when no thread could be made),
// later from its worker otherwise. Returns the worker's handle when a worker was made or handed
// to a creator thread (`creators`, when the run has them; `started` is when the run loop started
// the test, which the creators' placement keeps track of).
std::optional<WorkerHandle> start_test(const SelectedTest& test, bool force_ignore,
                                       const RunOptions& options,
                                       const std::shared_ptr<CompletionQueue>& queue,
                                       ThreadCreators* creators = nullptr,
                                       std::chrono::steady_clock::time_point started = {});

// Waits for the worker to end; a worker that failed after delivering Ok turns the verdict into
// FailedWithMessage("panicked after reporting success").
void join_test(std::optional<WorkerHandle> handle, TestCompletion& completion);

// How a test body ended, as judging sees it.
struct BodyOutcome {
    enum class Kind {
        Completed,                 // returned success
        CompletedWithFailureText,  // returned a failure text; no failure report was written
        Failed,                    // stopped with a failure
    };
    Kind kind = Kind::Completed;
    // The failure payload when it is a text (always for CompletedWithFailureText).
    std::optional<std::string> text;
    // For a payload that is not a text: the rendering of its type.
    std::string type_name;

    static BodyOutcome completed() { return {Kind::Completed, std::nullopt, {}}; }
    static BodyOutcome completed_with(std::string text) {
        return {Kind::CompletedWithFailureText, std::move(text), {}};
    }
    static BodyOutcome failed_with_text(std::string text) {
        return {Kind::Failed, std::move(text), {}};
    }
    static BodyOutcome failed_with_value(std::string type_name) {
        return {Kind::Failed, std::nullopt, std::move(type_name)};
    }
};

// The verdict of a test from its expectation and the body's outcome, with the time check applied
// to a provisional Ok when `time_limits` asks for it. `exec_time` is the measured time, if any.
TestVerdict judge_outcome(const TestDescriptor& desc, const BodyOutcome& outcome,
                          const std::optional<Duration>& exec_time,
                          const std::optional<TimeLimits>& time_limits);

// The stack size for threads created without an explicit one, from the value of the
// minimum-stack-size variable: a decimal byte count with an optional leading "+"; anything else,
// or no value, gives 2 MiB.
std::size_t stack_size_from(const std::optional<std::string>& value);

// What the backtrace variable asks for.
enum class BacktraceMode { Off, Short, Full };
BacktraceMode backtrace_mode_from(const std::optional<std::string>& value);

// What a running test has printed so far, for a report that cannot wait for its end (the hard
// time limit, a signal that ends the run): its captured bytes, empty when capture is off. A test
// whose worker does not answer within about a second (it cannot take signals) gives nothing.
std::string captured_output_so_far(const WorkerHandle& handle);

// Gives up on a running worker: it is never joined, and its thread's resources are released
// when it ends by itself.
void abandon_test(const WorkerHandle& handle);

// Installs the process-wide capture hooks (capture of the standard streams per thread,
// inheritance of the capture target by new threads, the abort flush). Idempotent.
void install_capture_hooks();

// Installs the abort flush alone (the std::terminate handler and the fatal signal handlers), so
// that a crash writes its failure report with capture off as well; install_capture_hooks does
// this too. Idempotent.
void install_crash_reports();

// From now until end_run_exit_guard: exit and quick_exit, from any thread, end the process with
// status 101 after the calling thread's captured output (on standard output) and the line
// "error: the process was ended by exit(N) from inside a test while these tests were running: "
// with the running tests' names in name order (on standard error). Called when the run starts.
void guard_run_against_exit();
// The runner's own end of the run: exit and quick_exit end the process as usual again.
void end_run_exit_guard();

// A failure on the runner's own thread: the failure report naming the thread on standard error,
// then the process ends with status 101.
[[noreturn]] void runner_failure(std::string_view message, SourceLocation location);

// Memory ran out in the runner's own work for a test: "error: out of memory while {doing} test
// `{name}`" on standard error, then the process ends as end_failed_run does (what was reported so
// far stays). Allocates nothing.
[[noreturn]] void out_of_memory(std::string_view doing, std::string_view test_name);

// Ends the process at once with status 101, standard output flushed: no static destructor runs,
// since workers may still be running.
[[noreturn]] void end_failed_run();

namespace detail {

// True once a thread that a test started failed after the test had ended (the failure was
// reported on standard error): the run fails whatever its verdicts were.
bool failed_after_test_end();

// The name of the test the calling thread works for (its worker, or a thread the test started);
// empty on a thread outside a test.
std::string_view current_test_name();

}  // namespace detail

}  // namespace quarrow::test
