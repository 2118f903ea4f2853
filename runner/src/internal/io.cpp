#include "internal/io.hpp"

#include <stdio_ext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quarrow::test {

std::string IoError::describe() const {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

IoStatus write_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return IoError{errno};
        }
        if (n == 0) {
            return IoError{EIO};
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

namespace {
// Constant-initialised: taking them allocates nothing, also from a signal handler, and they exist
// before any static constructor runs.
constinit std::mutex stdout_mutex;
constinit std::mutex stderr_mutex;
constinit std::atomic<int> report_fd{STDOUT_FILENO};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

int report_descriptor() {
    return report_fd.load(std::memory_order_relaxed);
}

void set_report_descriptor(int fd) {
    report_fd.store(fd, std::memory_order_relaxed);
}

std::mutex& stdout_lock() {
    return stdout_mutex;
}

std::mutex& stderr_lock() {
    return stderr_mutex;
}

namespace {

// The held bytes. `g_held_state` is the length appended and published so far, or kClaimed while
// someone writes them out: the appending thread (under the stdout lock) or, for good, a path that
// ends the process (from any thread, with or without the lock). Appends copy past the published
// length and then publish it with a compare-and-swap that fails once the buffer is claimed, so
// whoever claims it writes whole pieces, each once.
constexpr std::size_t kHeldCapacity = std::size_t{64} * 1024;
constexpr std::uint64_t kClaimed = std::uint64_t{1} << 63U;
char g_held[kHeldCapacity];
constinit std::atomic<std::uint64_t> g_held_state{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
// Read and written under the stdout lock.
bool g_holding = false;

bool append_held(std::string_view bytes) {
    std::uint64_t length = g_held_state.load(std::memory_order_relaxed);
    if ((length & kClaimed) != 0 || bytes.size() > kHeldCapacity - length) {
        return false;
    }
    std::memcpy(g_held + length, bytes.data(), bytes.size());
    return g_held_state.compare_exchange_strong(
        length, length + bytes.size(), std::memory_order_release, std::memory_order_relaxed);
}

// Under the stdout lock.
IoStatus write_out_held() {
    const std::uint64_t length = g_held_state.exchange(kClaimed, std::memory_order_acquire);
    if ((length & kClaimed) != 0) {
        return {};  // the process is ending, and the path that ends it writes them
    }
    const IoStatus status = write_fd(report_descriptor(), std::string_view(g_held, length));
    std::uint64_t claimed = kClaimed;
    (void)g_held_state.compare_exchange_strong(claimed, 0, std::memory_order_release,
                                               std::memory_order_relaxed);
    return status;
}

}  // namespace

IoStatus StdoutSink::write(std::string_view bytes) {
    std::lock_guard guard(stdout_lock());
    if (g_holding) {
        // What tests printed through stdio since the last write goes between the bytes held and
        // these, where an unheld write would have put it.
        if (::__fpending(stdout) != 0) {
            QUARROW_TRY_IO(write_out_held());
            std::fflush(stdout);
        }
        if (append_held(bytes)) {
            return {};
        }
        QUARROW_TRY_IO(write_out_held());
        if (append_held(bytes)) {
            return {};
        }
    }
    // Text that tests printed through stdio while capture is off must come first.
    std::fflush(stdout);
    return write_fd(report_descriptor(), bytes);
}

void hold_standard_output() {
    std::lock_guard guard(stdout_lock());
    g_holding = true;
}

IoStatus release_standard_output() {
    std::lock_guard guard(stdout_lock());
    g_holding = false;
    if (g_held_state.load(std::memory_order_relaxed) == 0) {
        return {};
    }
    return write_out_held();
}

void write_held_standard_output() {
    const std::uint64_t length = g_held_state.exchange(kClaimed, std::memory_order_acquire);
    if ((length & kClaimed) == 0 && length != 0) {
        (void)write_fd(report_descriptor(), std::string_view(g_held, length));
    }
}

bool StdoutSink::is_terminal() const {
    return ::isatty(report_descriptor()) == 1;
}

ByteSink& standard_output() {
    static StdoutSink* sink = new StdoutSink;
    return *sink;
}

void write_stderr(std::string_view bytes) {
    std::lock_guard guard(stderr_lock());
    (void)write_fd(STDERR_FILENO, bytes);
}

}  // namespace quarrow::test
