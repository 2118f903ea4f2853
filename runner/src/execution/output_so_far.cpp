// The output a running test has captured so far, for the run loop's thread.
//
// A shared buffer is copied under its lock. An alone buffer is appended to without the lock by the
// one thread that holds it (the test's worker), so no other thread may read it: the worker itself
// is asked, by a signal, to write the bytes into a pipe from its handler, at a moment when it is
// not appending (it says so when it is, and is asked again).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "execution/execution_internal.hpp"

namespace quarrow::test {

namespace {

// The signal that asks a worker for its output. Ignored by default, and rarely used by tests; its
// handler is in place only while a request is under way.
constexpr int kRequestSignal = SIGURG;
// The first byte a handler writes: the output follows, or the worker was busy appending.
constexpr char kWritten = 'W';
constexpr char kBusy = 'B';

// The writing end of the pipe of the request under way, or -1. Whoever takes it (the handler, or
// the run loop giving up) closes it. Only the thread asked may take it: a late answer to an
// earlier request must not fill a later one.
std::atomic<int> g_request_fd{-1};
std::atomic<pthread_t> g_request_thread{};

void on_request(int) {
    if (::pthread_equal(::pthread_self(), g_request_thread.load()) == 0) {
        return;
    }
    const int saved_errno = errno;
    const int fd = g_request_fd.exchange(-1);
    if (fd >= 0) {
        const detail::ThreadContext* context = detail::this_thread_if_created();
        const std::string_view written(&kWritten, 1);
        if (context == nullptr || !context->write_captured_so_far(fd, written)) {
            (void)::write(fd, &kBusy, 1);
        }
        ::close(fd);
    }
    errno = saved_errno;
}

enum class Answer { Output, Busy, None };

// One request: the worker's answer, with the output in `into`.
Answer ask_once(pthread_t thread, std::chrono::milliseconds patience, std::string& into) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return Answer::None;
    }
    g_request_thread.store(thread);
    g_request_fd.store(fds[1]);
    if (::pthread_kill(thread, kRequestSignal) != 0) {
        if (g_request_fd.exchange(-1) >= 0) {
            ::close(fds[1]);
        }
        ::close(fds[0]);
        return Answer::None;
    }
    pollfd ready{fds[0], POLLIN, 0};
    int polled = 0;
    do {
        polled = ::poll(&ready, 1, static_cast<int>(patience.count()));
    } while (polled < 0 && errno == EINTR);
    if (polled <= 0 && g_request_fd.exchange(-1) >= 0) {
        // Not answered: the handler never ran and never will write.
        ::close(fds[1]);
        ::close(fds[0]);
        return Answer::None;
    }
    // The handler has the pipe: it writes its answer and closes its end.
    std::string answer;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n > 0) {
            answer.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fds[0]);
    if (answer.empty() || answer.front() != kWritten) {
        return Answer::Busy;
    }
    into = answer.substr(1);
    return Answer::Output;
}

std::string ask_worker(pthread_t thread) {
    struct sigaction action {};
    action.sa_handler = &on_request;
    // On the thread's alternate stack, should the test have used up its own.
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    if (::sigaction(kRequestSignal, &action, &previous) != 0) {
        return {};
    }
    std::string output;
    // A worker is busy for the length of one append; a worker that cannot take the signal in time
    // gives nothing.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Answer answer = ask_once(thread, std::chrono::milliseconds(1000), output);
        if (answer != Answer::Busy) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::sigaction(kRequestSignal, &previous, nullptr);
    return output;
}

}  // namespace

std::string captured_output_so_far(const WorkerHandle& handle) {
    const std::shared_ptr<detail::CaptureBuffer> buffer = handle.state()->capture.lock();
    if (buffer == nullptr) {
        return {};
    }
    if (std::optional<std::string> copy = buffer->copy_if_shared()) {
        return std::move(*copy);
    }
    // A worker that a creator has not made yet has printed nothing.
    const std::optional<pthread_t> thread = handle.thread_if_made();
    return thread ? ask_worker(*thread) : std::string();
}

}  // namespace quarrow::test
