// Per-thread state and the routing of output to capture buffers or the real streams.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "execution/execution_internal.hpp"
#include "internal/io.hpp"

namespace quarrow::test::detail {

namespace {

// Plain (trivially destructible) thread-locals stay readable during and after the context's
// destruction and from signal handlers. The pointer is read on every print: initial-exec keeps
// that one load, without the guard and the lookup call that a thread-local object with a
// constructor costs.
__attribute__((tls_model("initial-exec"))) thread_local ThreadContext* t_context_pointer = nullptr;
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

// Appends to the thread's capture target at once when the target is alone (no other thread can
// write to it, so there is no line to keep whole). False when the bytes must take the general way.
bool append_alone(ThreadContext& context, std::string_view first, std::string_view second = {}) {
    CaptureBuffer* buffer = context.target.get();
    if (buffer == nullptr || !buffer->alone() || !context.pending.empty()) {
        return false;
    }
    WritingScope scope(context);
    buffer->append_alone(first);
    if (!second.empty()) {
        buffer->append_alone(second);
    }
    return true;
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
    if (ThreadContext* context = t_context_pointer) {
        return context;
    }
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

void CaptureBuffer::append(std::string_view first, std::string_view second,
                           std::string_view third) {
    const std::size_t added = first.size() + second.size() + third.size();
    std::lock_guard guard(mutex);
    if (bytes.capacity() - bytes.size() < added) {
        grow(added);
    }
    bytes.append(first);
    if (!second.empty()) {
        bytes.append(second);
    }
    if (!third.empty()) {
        bytes.append(third);
    }
}

void CaptureBuffer::grow(std::size_t added) {
    // Each reallocation copies the bytes into fresh memory, which the system then hands out page
    // by page, a fault each. Doubling, and quadrupling once the buffer is large, keeps both to a
    // small multiple of what a test prints; capacity never written costs address space only.
    constexpr std::size_t kLarge = 64 * 1024;
    const std::size_t factor = bytes.capacity() >= kLarge ? 4 : 2;
    const std::size_t wanted = bytes.size() + added;
    const std::size_t grown =
        bytes.capacity() <= bytes.max_size() / factor ? factor * bytes.capacity() : wanted;
    bytes.reserve(std::max(wanted, grown));
}

std::string CaptureBuffer::copy() {
    std::lock_guard guard(mutex);
    return bytes;
}

std::string take_output(const std::shared_ptr<CaptureBuffer>& buffer) {
    std::lock_guard guard(buffer->mutex);
    // Every thread that writes here holds a reference (its capture target). With none but the
    // caller's left, none can come back: the writers' last appends are ordered before this lock,
    // and nothing can read or write the bytes afterwards.
    if (buffer.use_count() == 1) {
        return std::move(buffer->bytes);
    }
    return buffer->bytes;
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
    emit(context, context.pending_destination, context.pending.view());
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

void share_capture_target(ThreadContext& context) {
    CaptureBuffer* buffer = context.target.get();
    if (buffer == nullptr || !buffer->alone()) {
        return;
    }
    flush_pending(context);
    WritingScope scope(context);
    std::lock_guard guard(buffer->mutex);
    // Alone, this thread appended its partial line at once; lines of the threads that now share
    // the buffer must not be appended into the middle of it.
    const std::size_t line_end = buffer->bytes.rfind('\n');
    const std::size_t kept = line_end == std::string::npos ? 0 : line_end + 1;
    context.pending.assign(std::string_view(buffer->bytes).substr(kept));
    context.pending_destination = Destination::Capture;
    buffer->bytes.resize(kept);
    buffer->shared.store(true, std::memory_order_relaxed);
}

namespace {

// Keeps partial lines back per thread and hands on whole lines.
__attribute__((noinline)) void write_stream_lines(Destination stream, std::string_view bytes) {
    ThreadContext* context = this_thread();
    if (context == nullptr) {
        // Output of thread-local destructors that run after ours: straight to the stream.
        write_to_stream(stream, bytes);
        return;
    }
    if (bytes.empty()) {
        return;
    }
    const Destination destination = destination_of(*context, stream);
    if (context->pending_destination != destination && !context->pending.empty()) {
        flush_pending(*context);
    }
    WritingScope scope(*context);
    context->pending_destination = destination;
    // Single characters (`<< '\n'`, std::endl) are common enough to skip the search call.
    const char* last_line_end =
        bytes.size() == 1 ? (bytes.front() == '\n' ? bytes.data() : nullptr)
                          : static_cast<const char*>(::memrchr(bytes.data(), '\n', bytes.size()));
    if (last_line_end == nullptr) {
        context->pending.append(bytes);
        return;
    }
    const auto whole = static_cast<std::size_t>(last_line_end - bytes.data()) + 1;
    emit(*context, destination, context->pending.view(), bytes.substr(0, whole));
    if (whole == bytes.size()) {
        context->pending.clear();
    } else {
        context->pending.assign(bytes.substr(whole));
    }
}

}  // namespace

void write_stream_bytes(Destination stream, std::string_view bytes) {
    // The common case first, kept small: a capturing thread whose buffer is alone.
    ThreadContext* context = t_context_pointer;
    if (context != nullptr && append_alone(*context, bytes)) {
        return;
    }
    write_stream_lines(stream, bytes);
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
    if (append_alone(*context, text, suffix)) {
        return;
    }
    WritingScope scope(*context);
    emit(*context, destination, context->pending.view(), text, suffix);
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
