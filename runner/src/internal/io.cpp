#include "internal/io.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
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

IoStatus StdoutSink::write(std::string_view bytes) {
    std::lock_guard guard(stdout_lock());
    // Text that tests printed through stdio while capture is off must come first.
    std::fflush(stdout);
    return write_fd(report_descriptor(), bytes);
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
