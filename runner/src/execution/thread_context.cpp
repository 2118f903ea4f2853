// Per-thread state and the routing of output to capture buffers or the real streams.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "execution/execution_internal.hpp"
#include "internal/io.hpp"

namespace quarrow::test::detail {

// Read on every print: initial-exec keeps that one load, without the guard and the lookup call
// that a thread-local object with a constructor costs.
constinit thread_local ThreadContext* t_context_pointer __attribute__((tls_model("initial-exec"))) =
    nullptr;

namespace {

// Plain (trivially destructible) thread-locals stay readable during and after the context's
// destruction and from signal handlers.
thread_local bool t_context_destroyed = false;
// Set on threads that the runner's thread creation started, before their context is made.
thread_local bool t_started_by_runner = false;
// The capture target the context had when it was destroyed.
thread_local const CaptureBuffer* t_final_capture_target = nullptr;

// A thread the runner started keeps its context in plain storage that a thread key's destructor
// ends. A thread-local object with a destructor would have the C library register that destructor
// with an allocation, and a thread's first allocation sets up an allocator arena for it: on a
// process's first threads (no arena of an ended thread to take over) that is a fresh mapping and
// its page faults, for a trivial test most of what its thread costs. The key's slot needs no
// allocation, and its destructor runs after the thread-local objects' destructors, so that what
// those print is still routed.
alignas(ThreadContext) thread_local unsigned char t_started_storage[sizeof(ThreadContext)];

void end_started_context(void* context) {
    static_cast<ThreadContext*>(context)->~ThreadContext();
}

struct StartedContextKey {
    pthread_key_t key{};
    bool made = false;
    StartedContextKey() { made = ::pthread_key_create(&key, &end_started_context) == 0; }
};

ThreadContext& context_storage() {
    if (t_started_by_runner) {
        static const StartedContextKey started;
        if (started.made) {
            auto* context = new (t_started_storage) ThreadContext();
            if (::pthread_setspecific(started.key, context) == 0) {
                return *context;
            }
            context->~ThreadContext();
            t_context_destroyed = false;
        }
    }
    thread_local ThreadContext context;
    return context;
}

}  // namespace

namespace {

void sleep_a_millisecond() {
    timespec delay{0, 1000000};
    ::nanosleep(&delay, nullptr);
}

}  // namespace

// Marks the context as being changed, so that the abort flush leaves it alone meanwhile. On a
// thread that shares its capture target the mark is taken like a lock: the abort flush on another
// sharer holds it for good, and this thread then waits here until the process ends.
class WritingScope {
  public:
    explicit WritingScope(ThreadContext& context) : context_(context) {
        if (context_.sharing_) {
            while (context_.writing_.exchange(true, std::memory_order_acquire)) {
                sleep_a_millisecond();
            }
        } else {
            context_.writing_.store(true, std::memory_order_relaxed);
        }
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~WritingScope() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        context_.writing_.store(false, std::memory_order_release);
    }
    WritingScope(const WritingScope&) = delete;
    WritingScope& operator=(const WritingScope&) = delete;

  private:
    ThreadContext& context_;
};

// The mark for the path of a buffer that is alone: no other thread can reach this context.
class AloneWritingScope {
  public:
    explicit AloneWritingScope(ThreadContext& context) : context_(context) {
        context_.writing_.store(true, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    ~AloneWritingScope() {
        std::atomic_signal_fence(std::memory_order_seq_cst);
        context_.writing_.store(false, std::memory_order_relaxed);
    }
    AloneWritingScope(const AloneWritingScope&) = delete;
    AloneWritingScope& operator=(const AloneWritingScope&) = delete;

  private:
    ThreadContext& context_;
};

ThreadContext::ThreadContext() {
    // A thread the runner started is never the process's first thread; only the others need the
    // system's identifiers to tell.
    const bool first_thread =
        !t_started_by_runner && current_thread_id() == static_cast<long>(::getpid());
    name_ = first_thread ? "main" : "<unnamed>";
    t_context_pointer = this;
}

ThreadContext::~ThreadContext() {
    flush_pending();
    t_final_capture_target = target_.get();
    {
        WritingScope scope(*this);
        replace_target(nullptr);
    }
    if (signal_stack_ != nullptr) {
        remove_signal_stack(std::exchange(signal_stack_, nullptr));
    }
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

const CaptureBuffer* this_thread_capture_target() {
    const ThreadContext* context = t_context_pointer;
    return context != nullptr ? context->capture_target() : t_final_capture_target;
}

CaptureBuffer::~CaptureBuffer() {
    delete stage_;
}

bool CaptureBuffer::append(std::string_view first, std::string_view second,
                           std::string_view third) {
    const std::size_t added = first.size() + second.size() + third.size();
    std::lock_guard guard(mutex_);
    if (state_.load(std::memory_order_relaxed) == State::Delivered) {
        return false;
    }
    unstage();
    if (bytes_.capacity() - bytes_.size() < added) {
        grow(added);
    }
    bytes_.append(first);
    if (!second.empty()) {
        bytes_.append(second);
    }
    if (!third.empty()) {
        bytes_.append(third);
    }
    return true;
}

void CaptureBuffer::append_alone(std::string_view piece) {
    if (stage_ == nullptr) {
        // Without the memory for it, pieces go to the bytes one by one.
        stage_ = new (std::nothrow) Stage;
    }
    if (stage_alone(piece)) {
        return;
    }
    unstage();
    if (!stage_alone(piece)) {
        append_bytes(piece);
    }
}

void CaptureBuffer::unstage() {
    if (staged().empty()) {
        return;
    }
    append_bytes(staged());
    stage_->staged = 0;
}

void CaptureBuffer::append_bytes(std::string_view piece) {
    if (bytes_.capacity() - bytes_.size() < piece.size()) {
        grow(piece.size());
    }
    bytes_.append(piece);
}

void CaptureBuffer::grow(std::size_t added) {
    // Doubling, and quadrupling once the buffer is large, keeps the reallocations few; capacity
    // never written costs address space only. A large block, which the allocator maps on its own,
    // grows by moving its pages to a larger mapping: the bytes are neither copied nor faulted in
    // again, and the buffer's footprint stays about its size while it grows.
    constexpr std::size_t kLarge = std::size_t{64} * 1024;
    constexpr auto kMost = static_cast<std::size_t>(PTRDIFF_MAX);
    const std::size_t capacity = bytes_.capacity();
    const std::size_t factor = capacity >= kLarge ? 4 : 2;
    const std::size_t grown = capacity <= kMost / factor ? factor * capacity : kMost;
    if (added > kMost - bytes_.size() || !bytes_.reserve(std::max(bytes_.size() + added, grown))) {
        out_of_memory("capturing the output of", test_name_);
    }
}

void CaptureBuffer::share(PendingLine& partial, ThreadContext* holder) {
    {
        std::lock_guard guard(mutex_);
        unstage();
        // Alone, the holder appended its partial line at once; lines of the threads that now
        // share the buffer must not be appended into the middle of it. What its print calls
        // appended stays: each of them is a whole print operation.
        const std::size_t line_end = bytes_.view().rfind('\n');
        const std::size_t kept =
            std::max(line_end == std::string_view::npos ? 0 : line_end + 1, whole_end_);
        partial.assign(bytes_.view().substr(kept));
        bytes_.truncate(kept);
        state_.store(State::Shared, std::memory_order_relaxed);
    }
    join(holder);
}

void CaptureBuffer::join(ThreadContext* sharer) {
    std::lock_guard guard(sharers_mutex_);
    sharers_.push_back(sharer);
}

void CaptureBuffer::leave(ThreadContext* sharer) {
    std::lock_guard guard(sharers_mutex_);
    const auto found = std::find(sharers_.begin(), sharers_.end(), sharer);
    if (found != sharers_.end()) {
        *found = sharers_.back();
        sharers_.pop_back();
    }
}

OutputBytes CaptureBuffer::take(const std::shared_ptr<CaptureBuffer>& buffer) {
    std::lock_guard guard(buffer->mutex_);
    // The writers' last appends are ordered before this lock; threads that still hold the buffer
    // (threads that outlived their test) find it delivered and write to the real streams.
    buffer->state_.store(State::Delivered, std::memory_order_relaxed);
    buffer->unstage();
    return std::move(buffer->bytes_);
}

std::string CaptureBuffer::copy() {
    std::lock_guard guard(mutex_);
    // The staged bytes stay where they are: the holder may be asking, without a mark of a change
    // under way.
    std::string bytes;
    bytes.reserve(bytes_.size() + staged().size());
    bytes.append(bytes_.view()).append(staged());
    return bytes;
}

bool CaptureBuffer::dump(int fd, std::string_view partial, const ThreadContext* self,
                         bool (*lock)(std::mutex&)) {
    // The other sharers are held first: one of them may be waiting for the buffer's lock in the
    // middle of a change, which it finishes once the lock is free for a moment.
    ThreadContext* held[64];
    std::size_t held_count = 0;
    if (lock(sharers_mutex_)) {
        for (ThreadContext* sharer : sharers_) {
            if (sharer != self && held_count < std::size(held) && sharer->hold_for_abort()) {
                held[held_count++] = sharer;
            }
        }
    }
    if (!lock(mutex_)) {
        return false;
    }
    (void)write_fd(fd, bytes_.view());
    (void)write_fd(fd, staged());
    for (std::size_t i = 0; i < held_count; ++i) {
        const std::string_view line = held[i]->unfinished_captured_line();
        if (!line.empty()) {
            (void)write_fd(fd, line);
            (void)write_fd(fd, "\n");
        }
    }
    (void)write_fd(fd, partial);
    return true;
}

std::optional<std::string> CaptureBuffer::copy_if_shared() {
    std::lock_guard guard(mutex_);
    if (state_.load(std::memory_order_relaxed) == State::Alone) {
        return std::nullopt;
    }
    // Only a buffer that is alone has staged bytes.
    return std::string(bytes_.view());
}

bool CaptureBuffer::write_so_far(int fd, std::string_view header, std::string_view partial) {
    if (!mutex_.try_lock()) {
        return false;
    }
    (void)write_fd(fd, header);
    (void)write_fd(fd, bytes_.view());
    (void)write_fd(fd, staged());
    (void)write_fd(fd, partial);
    mutex_.unlock();
    return true;
}

void CaptureBuffer::trim(std::size_t limit) {
    std::lock_guard guard(mutex_);
    if (bytes_.size() + staged().size() > limit) {
        if (stage_ != nullptr) {
            stage_->staged = 0;
        }
        bytes_.clear();
    }
}

void write_to_stream(StdStream stream, std::string_view first, std::string_view second,
                     std::string_view third) {
    if (stream == StdStream::Stderr) {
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

void ThreadContext::emit(Destination destination, StdStream stream, std::string_view first,
                         std::string_view second, std::string_view third) {
    if (destination == Destination::Capture && target_) {
        if (target_->append(first, second, third)) {
            return;
        }
        destination = destination_for(stream);
    }
    write_to_stream(destination == Destination::Stderr ? StdStream::Stderr : StdStream::Stdout,
                    first, second, third);
}

void ThreadContext::replace_target(std::shared_ptr<CaptureBuffer> buffer) {
    if (sharing_) {
        target_->leave(this);
        sharing_ = false;
    }
    target_ = std::move(buffer);
    if (target_ && !target_->alone()) {
        target_->join(this);
        sharing_ = true;
    }
}

bool ThreadContext::append_alone(std::string_view first, std::string_view second) {
    CaptureBuffer* buffer = target_.get();
    if (buffer == nullptr || !buffer->alone() || !pending_.empty()) {
        return false;
    }
    AloneWritingScope scope(*this);
    buffer->append_alone(first);
    if (!second.empty()) {
        buffer->append_alone(second);
    }
    return true;
}

void ThreadContext::flush_pending() {
    if (pending_.empty()) {
        return;
    }
    WritingScope scope(*this);
    emit(pending_destination_, pending_stream_, pending_.view());
    pending_.clear();
}

void ThreadContext::set_capture_target(std::shared_ptr<CaptureBuffer> buffer) {
    flush_pending();
    WritingScope scope(*this);
    replace_target(std::move(buffer));
}

std::shared_ptr<CaptureBuffer> ThreadContext::take_capture_target() {
    flush_pending();
    WritingScope scope(*this);
    std::shared_ptr<CaptureBuffer> taken = target_;
    replace_target(nullptr);
    return taken;
}

ThreadInheritance ThreadContext::inheritance(bool share_capture) {
    ThreadInheritance inherited{nullptr, in_test_, test_location_, record_};
    if (share_capture && target_) {
        if (target_->alone()) {
            flush_pending();
            WritingScope scope(*this);
            target_->share(pending_, this);
            sharing_ = true;
            pending_destination_ = Destination::Capture;
        }
        inherited.target = target_;
    }
    return inherited;
}

void ThreadContext::adopt(ThreadInheritance inherited) {
    WritingScope scope(*this);
    replace_target(std::move(inherited.target));
    in_test_ = inherited.in_test;
    test_location_ = inherited.test_location;
    record_ = std::move(inherited.record);
}

bool ThreadContext::record_failure(const std::string& message) {
    if (delivered_ && worker_state_ != nullptr) {
        // The worker itself, after delivery (a thread-local destructor, say): the join rule.
        worker_state_->failed_after_delivery.store(true, std::memory_order_release);
        return true;
    }
    return record_ == nullptr || record_->add_failure(message);
}

void ThreadContext::dump_for_abort(bool (*lock)(std::mutex&)) const {
    if (writing_.load(std::memory_order_relaxed)) {
        return;
    }
    if (target_ != nullptr) {
        // Standard output as the report sees it: the captured bytes never go to where the
        // output that bypasses the capture is diverted.
        (void)target_->dump(report_descriptor(), unfinished_captured_line(), this, lock);
    } else if (!pending_.empty()) {
        (void)write_fd(pending_destination_ == Destination::Stderr ? STDERR_FILENO : STDOUT_FILENO,
                       pending_.view());
    }
}

bool ThreadContext::hold_for_abort() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        bool expected = false;
        if (writing_.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            return true;
        }
        sleep_a_millisecond();
    }
    return false;
}

bool ThreadContext::write_captured_so_far(int fd, std::string_view header) const {
    if (writing_.load(std::memory_order_relaxed)) {
        return false;
    }
    const std::string_view partial =
        pending_destination_ == Destination::Capture ? pending_.view() : std::string_view();
    if (target_ == nullptr) {
        (void)write_fd(fd, header);
        return true;
    }
    return target_->write_so_far(fd, header, partial);
}

void ThreadContext::ensure_signal_stack() {
    if (signal_stack_ == nullptr) {
        signal_stack_ = install_signal_stack();
    }
}

// Keeps partial lines back per thread and hands on whole lines.
__attribute__((noinline)) void ThreadContext::write_stream_lines(StdStream stream,
                                                                 std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    const Destination destination = destination_of(stream);
    if (pending_destination_ != destination && !pending_.empty()) {
        flush_pending();
    }
    WritingScope scope(*this);
    pending_destination_ = destination;
    pending_stream_ = stream;
    // Single characters (`<< '\n'`, std::endl) are common enough to skip the search call.
    const char* last_line_end =
        bytes.size() == 1 ? (bytes.front() == '\n' ? bytes.data() : nullptr)
                          : static_cast<const char*>(::memrchr(bytes.data(), '\n', bytes.size()));
    if (last_line_end == nullptr) {
        pending_.append(bytes);
        return;
    }
    const auto whole = static_cast<std::size_t>(last_line_end - bytes.data()) + 1;
    emit(destination, stream, pending_.view(), bytes.substr(0, whole));
    if (whole == bytes.size()) {
        pending_.clear();
    } else {
        pending_.assign(bytes.substr(whole));
    }
}

void ThreadContext::sync_stream(StdStream stream) {
    if (destination_of(stream) == Destination::Capture) {
        return;
    }
    flush_pending();
}

void ThreadContext::write_whole(StdStream stream, std::string_view text, std::string_view suffix) {
    const Destination destination = destination_of(stream);
    if (!pending_.empty() && pending_destination_ != destination) {
        flush_pending();
    }
    if (append_alone(text, suffix)) {
        target_->end_whole_alone();
        return;
    }
    WritingScope scope(*this);
    emit(destination, stream, pending_.view(), text, suffix);
    pending_.clear();
}

void write_stream_bytes(StdStream stream, std::string_view bytes) {
    // The common case first, kept small: a capturing thread whose buffer is alone.
    ThreadContext* context = t_context_pointer;
    if (context != nullptr && (context->stage_alone(bytes) || context->append_alone(bytes))) {
        return;
    }
    context = this_thread();
    if (context == nullptr) {
        // Output of thread-local destructors that run after ours: straight to the stream.
        write_to_stream(stream, bytes);
        return;
    }
    context->write_stream_lines(stream, bytes);
}

void sync_stream(StdStream stream) {
    if (ThreadContext* context = this_thread()) {
        context->sync_stream(stream);
    }
}

void write_whole(StdStream stream, std::string_view text, std::string_view suffix) {
    ThreadContext* context = this_thread();
    if (context == nullptr) {
        write_to_stream(stream, text, suffix);
        return;
    }
    context->write_whole(stream, text, suffix);
}

}  // namespace quarrow::test::detail

namespace quarrow::test {

void print(std::string_view text) {
    detail::write_whole(detail::StdStream::Stdout, text);
}
void println(std::string_view text) {
    detail::write_whole(detail::StdStream::Stdout, text, "\n");
}
void eprint(std::string_view text) {
    detail::write_whole(detail::StdStream::Stderr, text);
}
void eprintln(std::string_view text) {
    detail::write_whole(detail::StdStream::Stderr, text, "\n");
}

}  // namespace quarrow::test
