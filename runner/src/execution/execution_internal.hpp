// Internals shared by the execution sources: per-thread state, capture buffers, failure reports,
// stack traces and the abort flush. Everything here lives in quarrow::test::detail, which the
// abbreviated stack trace relies on to recognise the runner's own frames.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "execution/execution.hpp"
#include "execution/pending_line.hpp"
#include "quarrow/test/source_location.hpp"

namespace quarrow::test {

struct WorkerHandle::State {
    // Set when the worker failed after it had delivered its completion.
    std::atomic<bool> failed_after_delivery{false};
    // The worker's stack when it runs on one of the runner's reused stacks (nullptr otherwise):
    // handed back once the worker has been joined.
    void* stack = nullptr;
};

namespace detail {

// The bytes a test printed, shared by the test's worker and every thread the test created.
//
// A buffer starts out alone: only the one thread that holds it as its capture target reaches it,
// and that thread appends each piece at once, without the lock (with one writer there is nothing
// to interleave, and no partial line to keep back). It becomes shared, for good, when a thread
// holding it starts another (capture inheritance, see share_capture_target); from then on every
// thread keeps its partial line and appends whole lines under the lock. A buffer may therefore be
// handed to set_capture_target only while no other thread holds it.
struct CaptureBuffer {
    std::mutex mutex;
    std::string bytes;
    // Written only by the thread that makes the buffer shared, before the new thread starts.
    std::atomic<bool> shared{false};

    // Appends the pieces as one contiguous run under the lock, so prints of several threads
    // interleave whole.
    void append(std::string_view first, std::string_view second = {}, std::string_view third = {});
    // Appends without the lock; only while the buffer is alone, by the thread that holds it.
    void append_alone(std::string_view piece) {
        if (bytes.capacity() - bytes.size() < piece.size()) {
            grow(piece.size());
        }
        bytes.append(piece);
    }
    bool alone() const { return !shared.load(std::memory_order_relaxed); }
    std::string copy();

  private:
    // Makes room for `added` more bytes; called with the lock held or while the buffer is alone.
    void grow(std::size_t added);
};

// The bytes of a buffer whose test has ended, for delivery: moved out when `buffer` is the last
// reference (no thread can write to it any more), else copied (a thread the test started still
// holds it and may go on appending).
std::string take_output(const std::shared_ptr<CaptureBuffer>& buffer);

// Where a thread's output goes: its capture buffer, or one of the real descriptors.
enum class Destination { Capture, Stdout, Stderr };

// The state of one thread. Created on the thread's first use of the runner; a thread started
// through the runner's pthread_create hook gets its creator's capture target and test context.
struct ThreadContext {
    ThreadContext();
    ~ThreadContext();
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

    std::shared_ptr<CaptureBuffer> target;
    // A partial line written through the standard streams, not yet appended or written out.
    PendingLine pending;
    Destination pending_destination = Destination::Capture;

    // The name failure reports show: the test's name on a worker, "main" on the process's first
    // thread, "<unnamed>" otherwise. Always a static text.
    std::string_view name;
    // True while failures on this thread stop a test rather than the runner.
    bool in_test = false;
    // Where the test this thread works for was declared; reports of failures without a location
    // of their own (signals, std::terminate, exceptions) point there.
    SourceLocation test_location{"<unknown>", 0, 0};
    // The worker's shared state, on a worker thread.
    WorkerHandle::State* worker_state = nullptr;
    bool delivered = false;
    // The message of the first failure raised on this thread while it ran a test body. A body
    // that catches the failure (`catch (...)`) and completes still fails with it.
    std::optional<std::string> raised_failure;
    // Nesting depth of failure handling on this thread.
    int failures_in_progress = 0;
    // True while this thread changes its capture buffer or its pending line: the abort flush then
    // leaves them alone rather than read a half-made change.
    std::atomic<bool> writing{false};
    // The alternate signal stack of this thread, when one was installed.
    void* signal_stack = nullptr;
    std::size_t signal_stack_size = 0;
};

// This thread's context; nullptr once it has been destroyed at thread exit.
ThreadContext* this_thread();
// This thread's context, on a thread that the runner's thread creation started.
ThreadContext* this_started_thread();
// This thread's context if it exists, without creating it: safe inside a signal handler.
ThreadContext* this_thread_if_created();

// The operating system's identifier of the calling thread.
long current_thread_id();
// Gives the calling thread the name that system tools show (at most its first 15 bytes).
void set_os_thread_name(std::string_view name);

// Capture targets. Setting or removing one first writes out the thread's pending line.
void set_capture_target(std::shared_ptr<CaptureBuffer> buffer);
std::shared_ptr<CaptureBuffer> take_capture_target();
// Called on a thread about to start another that inherits its capture target: makes the target
// shared, taking this thread's partial line back out of the bytes into its pending line.
void share_capture_target(ThreadContext& context);

// Output of the standard streams: appended at once to a capture target that is alone, else kept
// per thread until a line is complete. `stream` is Stdout or Stderr: where the bytes go when the
// thread has no capture target.
void write_stream_bytes(Destination stream, std::string_view bytes);
// A flush of a standard stream. Writes out a pending line on a thread without capture target;
// a capturing thread keeps its partial line so that lines stay whole (it is appended when the
// line ends, when the target is removed, at thread exit and by the abort flush).
void sync_stream(Destination stream);
// Writes out the calling thread's pending line wherever it is due.
void flush_pending(ThreadContext& context);
// One whole print operation (the runner's print calls): pending bytes first, then the text.
void write_whole(Destination stream, std::string_view text, std::string_view suffix = {});

// Writes to a real descriptor under its stream lock; standard output flushes stdio first, so that
// text printed through stdio keeps its order.
void write_to_stream(Destination stream, std::string_view first, std::string_view second = {},
                     std::string_view third = {});

// True once install_capture_hooks has run.
bool capture_hooks_installed();

// Text output that works inside a signal handler (FdOut) or builds a string (StringOut).
class TextOut {
  public:
    virtual ~TextOut() = default;
    virtual void add(std::string_view text) = 0;
    // True when names may be demangled (which allocates).
    virtual bool may_allocate() const = 0;
    void add_decimal(std::uint64_t value);
    void add_hex(std::uint64_t value, int min_digits);
};

class StringOut final : public TextOut {
  public:
    void add(std::string_view text) override { text_.append(text); }
    bool may_allocate() const override { return true; }
    std::string& text() { return text_; }

  private:
    std::string text_;
};

// Buffers in a fixed array and writes to a descriptor with write(2) only.
class FdOut final : public TextOut {
  public:
    explicit FdOut(int fd) : fd_(fd) {}
    ~FdOut() override { flush(); }
    FdOut(const FdOut&) = delete;
    FdOut& operator=(const FdOut&) = delete;
    void add(std::string_view text) override;
    bool may_allocate() const override { return false; }
    void flush();

  private:
    int fd_;
    char buffer_[1024];
    std::size_t used_ = 0;
};

// The backtrace setting, read once per process (safe inside a signal handler once read).
BacktraceMode backtrace_mode();

// What follows a failure report's message.
enum class TraceKind { None, Short, Full };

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

// Writes the stack trace of the calling thread.
void write_stack_trace(TextOut& out, TraceKind kind, std::uintptr_t fault_pc);

// Prepares the stack trace library (allocates its state once).
void prepare_stack_traces();

// The failure report of a failure on the calling thread, written at once into the thread's
// capture target, or to standard error without one.
void report_failure(std::string_view message, const SourceLocation& location);

// The demangled name of a type or symbol; the input unchanged when it cannot be demangled.
std::string demangle(const char* mangled);

// The abort flush hooks: the std::terminate handler and the fatal signal handlers.
void install_abort_handlers();
// The abort flush itself; `location`, when given, replaces the thread's test location.
void abort_flush(std::string_view message, const SourceLocation* location, std::uintptr_t fault_pc,
                 bool may_allocate);
// The handlers of the fatal signals, which carry out the abort flush.
void install_fatal_signal_handlers();
// Gives the signal its default action again.
void restore_default(int number);
// Gives the calling thread an alternate signal stack (for a fault caused by stack overflow).
void install_signal_stack(ThreadContext& context);
void remove_signal_stack(ThreadContext& context);

// Creates one of the runner's own threads with the default stack size rule; returns the error
// number. The thread inherits nothing from its creator: `start` begins with begin_started_thread
// and sets up its context itself. The thread runs on a stack of the runner's own, which `stack`
// receives (nullptr when the thread got the system's usual stack instead); once the thread has
// been joined, release_thread_stack hands it on to later threads. A thread that is never joined
// keeps its stack.
int create_thread(pthread_t* thread, void* (*start)(void*), void* argument, void** stack);
void release_thread_stack(void* stack);
// The first step of every thread the runner starts: its context (nullptr during thread exit),
// with the alternate signal stack once the capture hooks are installed.
ThreadContext* begin_started_thread();

// The stack size rule's value for this process (read once, on first use).
std::size_t default_stack_size();

// Runs the test's body; the frame that marks the bottom of an abbreviated stack trace.
TestResult invoke_body(TestBody body);

}  // namespace detail
}  // namespace quarrow::test
