// Per-thread state and the routing of output to capture buffers or the real streams.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "execution/execution_internal.hpp"
#include "internal/io.hpp"

namespace quarrow::test::detail {

namespace {

// Plain (trivially destructible) thread-locals stay readable during and after the context's
// destruction and from signal handlers.
thread_local ThreadContext* t_context_pointer = nullptr;
thread_local bool t_context_destroyed = false;
// Set on threads that the runner's thread creation started, before their context is made.
thread_local bool t_started_by_runner = false;

ThreadContext& context_storage() {
    thread_local ThreadContext context;
    return context;
}

// Marks the context as being changed, so that the abort flush leaves it alone meanwhile.
class WritingScope {
  public:
    explicit WritingScope(ThreadContext& context) : context_(context) {
        context_.writing.store(true, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~WritingScope() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        context_.writing.store(false, std::memory_order_relaxed);
    }
    WritingScope(const WritingScope&) = delete;
    WritingScope& operator=(const WritingScope&) = delete;

  private:
    ThreadContext& context_;
};

Destination destination_of(const ThreadContext& context, Destination stream) {
    return context.target ? Destination::Capture : stream;
}

// Sends pieces to a destination as one run.
void emit(ThreadContext& context, Destination destination, std::string_view first,
          std::string_view second = {}, std::string_view third = {}) {
    if (destination == Destination::Capture && context.target) {
        context.target->append(first, second, third);
    } else {
        write_to_stream(
            destination == Destination::Stderr ? Destination::Stderr : Destination::Stdout, first,
            second, third);
    }
}

}  // namespace

ThreadContext::ThreadContext() {
    // A thread the runner started is never the process's first thread; only the others need the
    // system's identifiers to tell.
    const bool first_thread =
        !t_started_by_runner && current_thread_id() == static_cast<long>(::getpid());
    name = first_thread ? "main" : "<unnamed>";
    t_context_pointer = this;
}

ThreadContext::~ThreadContext() {
    flush_pending(*this);
    remove_signal_stack(*this);
    t_context_pointer = nullptr;
    t_context_destroyed = true;
}

ThreadContext* this_thread() {
    if (t_context_destroyed) {
        return nullptr;
    }
    return &context_storage();
}

ThreadContext* this_started_thread() {
    t_started_by_runner = true;
    return this_thread();
}

ThreadContext* this_thread_if_created() {
    return t_context_pointer;
}

long current_thread_id() {
    return static_cast<long>(::syscall(SYS_gettid));
}

void CaptureBuffer::append(std::string_view first, std::string_view second,
                           std::string_view third) {
    std::lock_guard guard(mutex);
    bytes.reserve(bytes.size() + first.size() + second.size() + third.size());
    bytes.append(first);
    bytes.append(second);
    bytes.append(third);
}

std::string CaptureBuffer::copy() {
    std::lock_guard guard(mutex);
    return bytes;
}

void write_to_stream(Destination stream, std::string_view first, std::string_view second,
                     std::string_view third) {
    if (stream == Destination::Stderr) {
        std::lock_guard guard(stderr_lock());
        (void)write_fd(STDERR_FILENO, first);
        (void)write_fd(STDERR_FILENO, second);
        (void)write_fd(STDERR_FILENO, third);
        return;
    }
    std::lock_guard guard(stdout_lock());
    std::fflush(stdout);
    (void)write_fd(STDOUT_FILENO, first);
    (void)write_fd(STDOUT_FILENO, second);
    (void)write_fd(STDOUT_FILENO, third);
}

void flush_pending(ThreadContext& context) {
    if (context.pending.empty()) {
        return;
    }
    WritingScope scope(context);
    emit(context, context.pending_destination, context.pending);
    context.pending.clear();
}

void set_capture_target(std::shared_ptr<CaptureBuffer> buffer) {
    ThreadContext* context = this_thread();
    if (context == nullptr) {
        return;
    }
    flush_pending(*context);
    WritingScope scope(*context);
    context->target = std::move(buffer);
}

std::shared_ptr<CaptureBuffer> take_capture_target() {
    ThreadContext* context = this_thread();
    if (context == nullptr) {
        return nullptr;
    }
    flush_pending(*context);
    WritingScope scope(*context);
    return std::move(context->target);
}

void write_stream_bytes(Destination stream, std::string_view bytes) {
    ThreadContext* context = this_thread();
    if (context == nullptr) {
        // Output of thread-local destructors that run after ours: straight to the stream.
        write_to_stream(stream, bytes);
        return;
    }
    const Destination destination = destination_of(*context, stream);
    if (!context->pending.empty() && context->pending_destination != destination) {
        flush_pending(*context);
    }
    WritingScope scope(*context);
    context->pending_destination = destination;
    const std::size_t last_line_end = bytes.rfind('\n');
    if (last_line_end == std::string_view::npos) {
        context->pending.append(bytes);
        return;
    }
    emit(*context, destination, context->pending, bytes.substr(0, last_line_end + 1));
    context->pending.assign(bytes.substr(last_line_end + 1));
}

void sync_stream(Destination stream) {
    ThreadContext* context = this_thread();
    if (context == nullptr || destination_of(*context, stream) == Destination::Capture) {
        return;
    }
    flush_pending(*context);
}

void write_whole(Destination stream, std::string_view text, std::string_view suffix) {
    ThreadContext* context = this_thread();
    if (context == nullptr) {
        write_to_stream(stream, text, suffix);
        return;
    }
    const Destination destination = destination_of(*context, stream);
    if (!context->pending.empty() && context->pending_destination != destination) {
        flush_pending(*context);
    }
    WritingScope scope(*context);
    emit(*context, destination, context->pending, text, suffix);
    context->pending.clear();
}

}  // namespace quarrow::test::detail

namespace quarrow::test {

void print(std::string_view text) {
    detail::write_whole(detail::Destination::Stdout, text);
}
void println(std::string_view text) {
    detail::write_whole(detail::Destination::Stdout, text, "\n");
}
void eprint(std::string_view text) {
    detail::write_whole(detail::Destination::Stderr, text);
}
void eprintln(std::string_view text) {
    detail::write_whole(detail::Destination::Stderr, text, "\n");
}

}  // namespace quarrow::test
