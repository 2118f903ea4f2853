// Internals shared by the execution sources: per-thread state, capture buffers, failure reports,
// stack traces and the abort flush. Everything here lives in quarrow::test::detail, which the
// abbreviated stack trace relies on to recognise the runner's own frames.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "execution/execution.hpp"
#include "execution/pending_line.hpp"
#include "execution/platform/platform.hpp"
#include "execution/platform/platform_hooks.hpp"
#include "execution/platform/text_out.hpp"
#include "model/output_bytes.hpp"
#include "quarrow/test/source_location.hpp"

namespace quarrow::test {

namespace detail {

class CaptureBuffer;

// What a test records besides its output, on whichever of its threads it happens: the first
// failure of a check (fatal or not), a skip, and whether the test has ended. Every thread of the
// test reaches it through its ThreadContext, which threads the test starts inherit as they inherit
// the capture target; it lives in the worker's shared state, so it costs a test no allocation.
class TestRecord {
  public:
    explicit TestRecord(std::string_view test_name = {}) : test_name_(test_name) {}
    TestRecord(const TestRecord&) = delete;
    TestRecord& operator=(const TestRecord&) = delete;

    // The test's name (a text that lives for the whole process).
    std::string_view test_name() const { return test_name_; }
    // Keeps the first failure. False once the test has ended: the failure came too late to count
    // for it.
    bool add_failure(const std::string& message);
    // Keeps the first skip reason, a text that lives for the whole process. False once the test
    // has ended.
    bool add_skip(std::string_view reason);

    // What the test recorded until it ended. A skip counts only when no check failed before.
    struct Ending {
        std::optional<std::string> failure;
        std::optional<std::string_view> skip_reason;
    };
    // Ends the record, once, when the test is judged: later failures are failures after its end.
    Ending end();

  private:
    std::mutex mutex_;
    std::string_view test_name_;
    std::optional<std::string> first_failure_;
    std::optional<std::string_view> skip_reason_;
    bool ended_ = false;
};

}  // namespace detail

struct WorkerHandle::State {
    State() = default;
    explicit State(std::string_view test_name) : record(test_name) {}

    // How far the making of the worker's thread has come. The run loop makes it at once; a
    // creator thread publishes it (with release) when it has made it.
    enum Phase : int {
        kCreating,        // a creator thread is making it
        kOwnThread,       // `thread` runs the test and is joined (by its creator, if any)
        kBorrowedThread,  // no thread could be made for now: `thread`, a creator, runs the test
    };
    std::atomic<int> phase{kCreating};
    pthread_t thread{};
    // Set when the worker failed after it had delivered its completion.
    std::atomic<bool> failed_after_delivery{false};
    // The worker's stack when it runs on one of the runner's reused stacks (nullptr otherwise):
    // handed back once the worker has been joined.
    void* stack = nullptr;
    // The test's record, shared with the threads the test starts (which may outlive the worker:
    // they keep the whole state alive).
    detail::TestRecord record;
    // The test's capture buffer while capture is on, for a copy of its output so far. Weak, so
    // that the worker can still move the bytes out when it delivers.
    std::weak_ptr<detail::CaptureBuffer> capture;
    // What the worker owned (its job, with the capture buffer), handed over when it ends so that
    // whoever lets go of the state last frees it: the run loop after the join, as a rule. A thread
    // that frees nothing has no allocator arena set up for it.
    std::unique_ptr<void, void (*)(void*)> retired{nullptr, nullptr};
};

namespace detail {

// The record of the test a worker's state belongs to, sharing the state's ownership.
inline std::shared_ptr<TestRecord> record_of(const std::shared_ptr<WorkerHandle::State>& state) {
    return {state, &state->record};
}

class ThreadContext;

// The bytes a test printed, shared by the test's worker and every thread the test created.
//
// The line-keeping rule lives here. A buffer starts out alone: only the one thread that holds it
// as its capture target reaches it, and that thread appends each piece at once, without the lock
// (with one writer there is nothing to interleave, and no partial line to keep back). It becomes
// shared, for good, when a thread holding it starts another (share); from then on every thread
// keeps its partial line of the standard streams to itself and appends whole lines (and whole
// print operations) under the lock, so that output of several threads interleaves whole. A buffer
// may therefore be made a capture target only while no other thread holds it.
//
// Once its bytes are taken for delivery (take) the buffer is delivered: appends fail, and the
// threads that still hold it (threads that outlived their test) write to the real streams instead.
class CaptureBuffer {
  public:
    // `test_name` (which outlives the buffer) names the test when the buffer cannot grow.
    explicit CaptureBuffer(std::string_view test_name = {}) : test_name_(test_name) {}
    ~CaptureBuffer();
    CaptureBuffer(const CaptureBuffer&) = delete;
    CaptureBuffer& operator=(const CaptureBuffer&) = delete;

    // Appends the pieces as one contiguous run under the lock. False, with nothing appended, once
    // the buffer is delivered.
    [[nodiscard]] bool append(std::string_view first, std::string_view second = {},
                              std::string_view third = {});
    // The path of every `<<` while the buffer is alone, by the thread that holds it: copies the
    // piece behind the staged bytes when it fits. False, with nothing appended, when it does not
    // (append_alone then takes it). The bytes are copied before the count grows, so that a signal
    // handler on the holder's thread sees whole pieces only, without a mark of a change under way.
    bool stage_alone(std::string_view piece) {
        Stage* stage = stage_;
        if (stage == nullptr || Stage::kSize - stage->staged < piece.size()) {
            return false;
        }
        copy_short(stage->bytes + stage->staged, piece);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        stage->staged += piece.size();
        return true;
    }
    // The same for one character (`<< '\n'`).
    bool stage_alone(char c) {
        Stage* stage = stage_;
        if (stage == nullptr || stage->staged == Stage::kSize) {
            return false;
        }
        stage->bytes[stage->staged] = c;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        ++stage->staged;
        return true;
    }
    // Appends without the lock: only while the buffer is alone, by the thread that holds it, with
    // its change of the buffer marked (the staged bytes move into the bytes now and then).
    void append_alone(std::string_view piece);
    // The same, for the end of a whole print operation: share keeps it where it is.
    void end_whole_alone() { whole_end_ = bytes_.size() + staged().size(); }
    bool alone() const { return state_.load(std::memory_order_relaxed) == State::Alone; }

    // Makes the buffer shared, by the thread that holds it while it is alone, before the thread
    // it starts exists. The holder's partial line of the standard streams (appended at once while
    // it was alone) comes back out of the bytes into `partial`, for the holder to keep until its
    // line ends. The holder becomes one of the buffer's sharers.
    void share(PendingLine& partial, ThreadContext* holder);

    // The threads holding a shared buffer, which the abort flush visits for their unfinished
    // lines. A thread joins when it takes the buffer over from its creator and leaves when it lets
    // go of it.
    void join(ThreadContext* sharer);
    void leave(ThreadContext* sharer);

    // The bytes of a buffer whose test has ended, for delivery; the buffer is delivered from now
    // on, so the bytes are moved out.
    static OutputBytes take(const std::shared_ptr<CaptureBuffer>& buffer);
    // A copy of the bytes so far.
    std::string copy();

    // For the abort flush on the thread `self`: once `lock` has taken the buffer's lock (which
    // stays taken, for good), writes the bytes, then the unfinished line of every other sharer
    // (each with a line break after it), then `partial`, the failing thread's unfinished line, to
    // `fd` with write(2) only. False when the lock could not be taken.
    bool dump(int fd, std::string_view partial, const ThreadContext* self,
              bool (*lock)(std::mutex&));

    // A copy of the bytes so far, taken under the lock, for a reader on another thread; nothing
    // while the buffer is alone (its holder appends without the lock).
    std::optional<std::string> copy_if_shared();
    // The same from a signal handler on the holder's thread, which is then not appending:
    // writes `header`, the bytes and `partial` to `fd` with write(2) only. False, with nothing
    // written, when the lock is taken.
    bool write_so_far(int fd, std::string_view header, std::string_view partial);

    // Empties the buffer once it holds more than `limit` bytes (for long measurements).
    void trim(std::size_t limit);

  private:
    enum class State : unsigned char { Alone, Shared, Delivered };

    // Copies a piece of any size; the short ones (a word, a number, a line break: most pieces)
    // without a call.
    static void copy_short(char* to, std::string_view piece) {
        const char* from = piece.data();
        const std::size_t size = piece.size();
        if (size > 16) {
            std::memcpy(to, from, size);
        } else if (size >= 8) {
            std::memcpy(to, from, 8);
            std::memcpy(to + size - 8, from + size - 8, 8);
        } else if (size >= 4) {
            std::memcpy(to, from, 4);
            std::memcpy(to + size - 4, from + size - 4, 4);
        } else if (size > 0) {
            to[0] = from[0];
            to[size / 2] = from[size / 2];
            to[size - 1] = from[size - 1];
        }
    }
    std::string_view staged() const {
        return stage_ != nullptr ? std::string_view(stage_->bytes, stage_->staged)
                                 : std::string_view();
    }
    // Moves the staged bytes behind the bytes; with the lock held or while the buffer is alone
    // (with the change marked).
    void unstage();
    // Makes room for `added` more bytes; called with the lock held or while the buffer is alone.
    void grow(std::size_t added);
    // Appends to the bytes, growing them as needed.
    void append_bytes(std::string_view piece);

    // While the buffer is alone its holder's pieces are gathered in its stage first, a few KiB at
    // a time, and then appended to `bytes_` in one go: a piece then costs a bounds check and a
    // copy. The bytes of the buffer are `bytes_`, then the staged ones. The holder makes the stage
    // when it first appends, from its own memory: the staged count changes with every piece, and
    // the buffer itself lies among what the run loop made for the test and the tests around it,
    // which other threads use (a cache line shared with them would bounce between the CPUs).
    struct Stage {
        static constexpr std::size_t kSize = 4096 - sizeof(std::size_t);
        std::size_t staged = 0;
        char bytes[kSize];
    };
    Stage* stage_ = nullptr;
    std::string_view test_name_;
    std::mutex mutex_;
    OutputBytes bytes_;
    // Where the last whole print operation ended, while the buffer is alone.
    std::size_t whole_end_ = 0;
    // Alone to Shared only by the thread that makes the buffer shared, before the new thread
    // starts; to Delivered under the lock.
    std::atomic<State> state_{State::Alone};
    // Guards `sharers_`; the abort flush takes it for good.
    std::mutex sharers_mutex_;
    std::vector<ThreadContext*> sharers_;
};

// The standard stream a write is addressed to: std::cout and the print calls write to standard
// output, std::cerr, std::clog and the eprint calls to standard error.
enum class StdStream { Stdout, Stderr };

// Where a thread's output goes: its capture buffer, or the real descriptor of its stream.
enum class Destination { Capture, Stdout, Stderr };

constexpr Destination destination_for(StdStream stream) {
    return stream == StdStream::Stderr ? Destination::Stderr : Destination::Stdout;
}

class TestScope;
class ContextScope;

// A test while it runs (from the start of its scope to the end of its capture), in the list of
// running tests. The name and the buffer pointer stay valid while the entry is listed.
struct RunningTest {
    std::string_view name;
    // The test's capture buffer; nullptr without capture. Only a thread that writes to it may
    // read it: the test's thread appends to it without the lock while it is alone.
    CaptureBuffer* buffer = nullptr;
    RunningTest* previous = nullptr;
    RunningTest* next = nullptr;
};

void add_running_test(RunningTest& test);
void remove_running_test(RunningTest& test);
// For a process that ends now: takes the list's lock with `lock` and keeps it (no test leaves the
// list afterwards); returns the first running test, or nullptr when there is none
// or the lock could not be taken.
const RunningTest* lock_running_tests_for_good(bool (*lock)(std::mutex&));

// The state of one thread. Created on the thread's first use of the runner; a thread started
// through the runner's pthread_create hook gets its creator's capture target and test context.
// Only the owning thread changes it, except that the abort flush reads it: every change of the
// capture target or the pending line is marked (`writing_`) so that a flush on this thread leaves
// a half-made change alone. On a thread that shares its capture target the mark is taken like a
// lock, so that the abort flush on another sharer can hold the thread's pending line still.
class ThreadContext {
  public:
    ThreadContext();
    ~ThreadContext();
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    // --- Output (see thread_context.cpp).
    // The path of every `<<` to a standard stream: a piece staged at once in a capture target
    // that is alone, with no line pending. False when it must take write_stream_bytes's way.
    template <typename Piece>
    bool stage_alone(Piece piece) {
        CaptureBuffer* buffer = target_.get();
        return buffer != nullptr && buffer->alone() && pending_.empty() &&
               buffer->stage_alone(piece);
    }
    // Appends to the capture target at once when the target is alone and no line is pending.
    // False when the bytes must take the general way.
    bool append_alone(std::string_view first, std::string_view second = {});
    // Output of the standard streams, kept back until a line is complete. `stream` is where the
    // bytes go when the thread has no capture target.
    void write_stream_lines(StdStream stream, std::string_view bytes);
    // A flush of a standard stream: writes out a pending line on a thread without capture target;
    // a capturing thread keeps its partial line so that lines stay whole.
    void sync_stream(StdStream stream);
    // One whole print operation: pending bytes first, then the text.
    void write_whole(StdStream stream, std::string_view text, std::string_view suffix);
    // Writes out the pending line wherever it is due.
    void flush_pending();
    // Setting or removing the capture target first writes out the pending line.
    void set_capture_target(std::shared_ptr<CaptureBuffer> buffer);
    std::shared_ptr<CaptureBuffer> take_capture_target();
    const CaptureBuffer* capture_target() const { return target_.get(); }

    // --- Threads this thread starts.
    // What a new thread takes over; with `share_capture`, the capture target too, made shared.
    ThreadInheritance inheritance(bool share_capture);
    // On the new thread, before it runs anything else.
    void adopt(ThreadInheritance inherited);

    // --- Failures.
    // The name failure reports show: the test's name on a worker, "main" on the process's first
    // thread, "<unnamed>" otherwise. Always a static text.
    std::string_view name() const { return name_; }
    // A creator thread makes workers on the run loop's behalf: its failures (a refused thread)
    // are reported as the main thread's would be.
    void report_as_main_thread() { name_ = "main"; }
    // True while failures on this thread stop a test rather than the runner.
    bool in_test() const { return in_test_; }
    // Where the test this thread works for was declared; reports of failures without a location
    // of their own (signals, std::terminate, exceptions) point there.
    const SourceLocation& test_location() const { return test_location_; }
    // The record of the test this thread works for; nullptr on a thread outside a test.
    TestRecord* record() const { return record_.get(); }
    // A failure raised in a test, on any of its threads: kept on the test's record, so that a body
    // or a thread that catches the failure and goes on still fails the test. On the worker after
    // delivery it marks the worker as failed. False when it came after the test had ended on
    // another thread of the test: then it counts for nothing but the run.
    bool record_failure(const std::string& message);
    // The innermost context line in scope on this thread (QUARROW_CONTEXT); nullptr when none.
    const ContextScope* innermost_context() const { return innermost_context_; }
    // True while a failure report of this thread is being written.
    bool handling_failure() const { return failures_in_progress_ > 0; }
    // Counts a failure report under way while it lives.
    class FailureInProgress;

    // --- The abort flush, in a signal handler on this thread: the captured bytes and the pending
    // line, unless a change of them was under way. `lock` takes the buffer's lock.
    void dump_for_abort(bool (*lock)(std::mutex&)) const;
    // The abort flush of another thread sharing this thread's capture target: stops this thread
    // from changing its output for good (waiting a little for a change under way). False when it
    // could not.
    bool hold_for_abort();
    // Once held: the unfinished line of the standard streams bound for the capture target.
    std::string_view unfinished_captured_line() const {
        return pending_destination_ == Destination::Capture ? pending_.view() : std::string_view();
    }

    // --- A copy of the output so far, asked for by the run loop, in a signal handler on this
    // thread: `header`, then what dump_for_abort would write, to `fd`. False, with nothing
    // written, while a change of the capture target or the pending line is under way.
    bool write_captured_so_far(int fd, std::string_view header) const;

    // Gives the thread an alternate signal stack, once (for a fault caused by stack overflow).
    void ensure_signal_stack();

  private:
    friend class TestScope;
    friend class WritingScope;
    friend class ContextScope;
    friend class AloneWritingScope;

    // `stream` is where the bytes go when `destination` is the capture target but that has been
    // delivered.
    void emit(Destination destination, StdStream stream, std::string_view first,
              std::string_view second = {}, std::string_view third = {});
    // Replaces the capture target, leaving the old one's sharers and joining the new one's.
    void replace_target(std::shared_ptr<CaptureBuffer> buffer);
    Destination destination_of(StdStream stream) const {
        return target_ ? Destination::Capture : destination_for(stream);
    }

    std::shared_ptr<CaptureBuffer> target_;
    // A partial line written through the standard streams, not yet appended or written out.
    PendingLine pending_;
    Destination pending_destination_ = Destination::Capture;
    // The stream the pending line was written to (Stdout or Stderr).
    StdStream pending_stream_ = StdStream::Stdout;
    // True while this thread is one of its capture target's sharers.
    bool sharing_ = false;
    std::string_view name_;
    bool in_test_ = false;
    SourceLocation test_location_{"<unknown>", 0, 0};
    // The worker's shared state, on a worker thread; `delivered_` once its completion is queued.
    WorkerHandle::State* worker_state_ = nullptr;
    bool delivered_ = false;
    // Shared by every thread of the test; inherited with the capture target.
    std::shared_ptr<TestRecord> record_;
    const ContextScope* innermost_context_ = nullptr;
    int failures_in_progress_ = 0;
    std::atomic<bool> writing_{false};
    // The alternate signal stack of this thread, when one was installed.
    void* signal_stack_ = nullptr;
};

class ThreadContext::FailureInProgress {
  public:
    explicit FailureInProgress(ThreadContext* context) : context_(context) {
        if (context_ != nullptr) {
            ++context_->failures_in_progress_;
        }
    }
    ~FailureInProgress() {
        if (context_ != nullptr) {
            --context_->failures_in_progress_;
        }
    }
    FailureInProgress(const FailureInProgress&) = delete;
    FailureInProgress& operator=(const FailureInProgress&) = delete;

  private:
    ThreadContext* context_;
};

// A test on the thread that runs it, its worker or the run loop's thread when no worker could be
// made: the thread works for the test (its failures stop the test and point at its declaration),
// and with capture its output goes to the test's buffer. The capture ends with the scope at the
// latest. The run loop's thread gets its previous role back at the end of the scope; a worker keeps
// the test's role until it ends (thread-local destructors run for the test).
class TestScope {
  public:
    // `worker`: the worker's shared state, on a worker thread, which also takes the test's name;
    // nullptr on a thread that keeps its own name. `record`: the test's record, which the thread
    // and the threads it starts record failures and a skip on.
    TestScope(const TestDescriptor& desc, WorkerHandle::State* worker,
              std::shared_ptr<TestRecord> record, std::shared_ptr<CaptureBuffer> capture);
    ~TestScope();
    TestScope(const TestScope&) = delete;
    TestScope& operator=(const TestScope&) = delete;

    // Ends the capture before the scope ends (the output is then complete); idempotent.
    void end_capture();
    // Ends the test's record, for judging: what the test's threads recorded until now.
    TestRecord::Ending end_record();
    // The test's completion is queued: later failures on this thread mark the worker as failed.
    void mark_delivered();

  private:
    ThreadContext* context_;
    bool restore_;
    RunningTest running_;
    bool listed_ = false;
    bool capturing_ = false;
    bool was_in_test_ = false;
    SourceLocation was_at_{"<unknown>", 0, 0};
    TestRecord* record_;
    std::shared_ptr<TestRecord> was_record_;
};

// Where a test was declared.
SourceLocation declared_at(const TestDescriptor& desc);

// The message followed by the context lines in scope on the calling thread (QUARROW_CONTEXT),
// outermost first, one per line.
std::string with_context(std::string_view message);

// This thread's context; nullptr once it has been destroyed at thread exit.
ThreadContext* this_thread();
// This thread's context, on a thread that the runner's thread creation started.
ThreadContext* this_started_thread();
// This thread's context if it exists, without creating it: safe inside a signal handler.
ThreadContext* this_thread_if_created();
// This thread's capture target: its context's, or the one it had when its context was destroyed
// (exit destroys the calling thread's thread-locals before it runs its handlers); nullptr without
// one. Only for comparing.
const CaptureBuffer* this_thread_capture_target();

// Output of the standard streams: appended at once to a capture target that is alone, else kept
// per thread until a line is complete. `stream` is where the bytes go when the
// thread has no capture target.
void write_stream_bytes(StdStream stream, std::string_view bytes);

// This thread's context once made, until it is destroyed (nullptr before and after): plain, so
// that it stays readable from signal handlers and costs the print path one load.
extern constinit thread_local ThreadContext* t_context_pointer
    __attribute__((tls_model("initial-exec")));

// The common case of write_stream_bytes, for the standard streams' buffers: a piece (a
// std::string_view or a char) staged in a capture target that is alone, without a call. False,
// with nothing written, when the piece must go to write_stream_bytes.
template <typename Piece>
bool stage_stream_piece(Piece piece) {
    ThreadContext* context = t_context_pointer;
    return context != nullptr && context->stage_alone(piece);
}
// A flush of a standard stream (see ThreadContext::sync_stream).
void sync_stream(StdStream stream);
// One whole print operation (the runner's print calls): pending bytes first, then the text.
void write_whole(StdStream stream, std::string_view text, std::string_view suffix = {});

// Writes to a real descriptor under its stream lock; standard output flushes stdio first, so that
// text printed through stdio keeps its order.
void write_to_stream(StdStream stream, std::string_view first, std::string_view second = {},
                     std::string_view third = {});

// The stream buffers that the capture hooks gave std::cout, std::cerr and std::clog.
struct RoutedStreams {
    std::streambuf* out = nullptr;
    std::streambuf* err = nullptr;
    std::streambuf* log = nullptr;
};
const RoutedStreams& routed_streams();

// The standard streams around one test (see stream_guard.cpp), once capture hooks are installed:
// made when the body starts, finished when it has ended.
class StreamCheck {
  public:
    StreamCheck();
    ~StreamCheck();
    StreamCheck(const StreamCheck&) = delete;
    StreamCheck& operator=(const StreamCheck&) = delete;

    // When no other test is running: puts back a standard stream that the test left with another
    // buffer or in a failed state, and says what it found, for the test's failure.
    std::optional<std::string> finish() const;

  private:
    bool active_;
    bool alone_ = false;
    unsigned long start_ = 0;
};

// True once install_capture_hooks has run.
bool capture_hooks_installed();
// True once install_crash_reports has run (also by install_capture_hooks): threads the runner
// starts need an alternate signal stack for the fatal signal handlers.
bool crash_reports_installed();

// The backtrace setting, read once per process (safe inside a signal handler once read).
BacktraceMode backtrace_mode();

// Decides the trace of a report about to be written and, for the first report of the process
// without a trace, whether the note line follows. `nested`: another failure is being handled.
struct TraceDecision {
    TraceKind trace = TraceKind::None;
    bool note = false;
};
TraceDecision decide_trace(bool nested);

// Writes a failure report: header, message, then the note line or the stack trace.
// `fault_pc`, when not 0, is the instruction a signal interrupted: a short trace starts there.
void write_report(TextOut& out, std::string_view thread_name, long thread_id,
                  const SourceLocation& location, std::string_view message, TraceDecision decision,
                  std::uintptr_t fault_pc = 0);

// True when a failure report is written while another failure is being handled on this thread
// (an exception unwinding, or a report under way): such reports get the complete trace.
bool failure_is_nested(const ThreadContext* context);

// The failure report of a failure on the calling thread, written at once into the thread's
// capture target, or to standard error without one.
void report_failure(std::string_view message, const SourceLocation& location);

// Takes `mutex`, waiting up to about half a second: for a process that ends now, whose lock may be
// held by the ending thread itself or by one that will never let go.
bool lock_bounded(std::mutex& mutex);

// The abort flush hooks: the std::terminate handler and the fatal signal handlers.
void install_abort_handlers();

// The first step of every thread the runner starts: its context (nullptr during thread exit),
// with the alternate signal stack once the capture hooks are installed.
ThreadContext* begin_started_thread();

// Why a worker thread may have been refused, for the failure that stops the runner then.
std::string refused_stack_hint(const RuleStackSizes& sizes);

// Runs the test's body; the frame that marks the bottom of an abbreviated stack trace.
TestResult invoke_body(TestBody body);

class Creator;

// Tells a worker's creator, as the worker's very last step, that the worker is ending.
void worker_ending(Creator& creator, std::shared_ptr<WorkerHandle::State> state);

// A worker joined by its creator failed after it had delivered its completion, which the run
// loop may have reported already: the report goes to standard error and the run fails.
void report_failed_after_delivery(std::string_view test_name);

// A worker for a creator thread to make.
struct WorkerStart {
    // The worker's job: worker_main or run_without_thread owns it from then on.
    void* job = nullptr;
    std::shared_ptr<WorkerHandle::State> state;
    // The CPU the worker is bound to until it widens.
    int cpu = -1;
};
// The start of a worker thread: `raw` is its job.
void* worker_main(void* raw);
// The creator thread that makes the job's worker and joins it (nullptr: none).
void set_worker_creator(void* job, Creator* creator);
// Runs the test of a worker's job (`raw`) on the calling thread, when no thread could be made for
// it now.
void run_without_thread(void* raw);
// Stops the runner when the system refused a worker thread for good.
[[noreturn]] void refused_worker_thread(int error);

// What start_test and join_test do with a run's creator threads, on the run loop's thread.
// The CPU to start the next test on (a placement of `creators`), and its CPU number.
int place_worker(ThreadCreators& creators, int& cpu);
// Hands the start to the creator of the placement's CPU, or to another.
void hand_to_creator(ThreadCreators& creators, int placement, WorkerStart start);
// The test of a placement has ended, `took` after the run loop started it. While the run's
// tests are short, the run loop keeps a CPU of its own (see ThreadCreators).
void release_placement(ThreadCreators& creators, int placement, std::chrono::nanoseconds took);
// The CPUs of the process, as read when the first creators were made.
const cpu_set_t& process_cpu_mask();

}  // namespace detail
}  // namespace quarrow::test
