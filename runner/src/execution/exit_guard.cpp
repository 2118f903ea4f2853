// A test that calls exit or quick_exit must not end the run as if it had passed: while a run is in
// progress, handlers of both end the process with status 101 instead, after the calling thread's
// captured output (as the abort flush writes it) and a line on standard error that names the
// running tests. The handlers are registered when the run starts, after static constructors, so
// they run before the destructors of static objects; the runner's own end of the run turns them
// off. _Exit cannot be intercepted.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "execution/execution_internal.hpp"
#include "internal/io.hpp"

namespace quarrow::test::detail {

namespace {

std::atomic<bool> g_run_in_progress{false};
// Set by the first thread to end the process from inside a test; a second one waits for it.
std::atomic<bool> g_ending{false};

// stdio output of the thread (printf and the like), which exit would have flushed; skipped when
// another thread holds the stream.
void flush_stdio() {
    if (::ftrylockfile(stdout) == 0) {
        (void)::fflush_unlocked(stdout);
        ::funlockfile(stdout);
    }
}

[[noreturn]] void end_from_inside_a_test(const std::string& ended_by) {
    if (g_ending.exchange(true)) {
        // Another thread ends the process already; it exits shortly.
        for (;;) {
            ::pause();
        }
    }
    // Result lines the run loop still holds came before what stdio holds.
    write_held_standard_output();
    flush_stdio();
    (void)lock_bounded(stderr_lock());
    (void)lock_bounded(stdout_lock());
    const RunningTest* const first = lock_running_tests_for_good(&lock_bounded);
    // The calling thread's own output, when it belongs to a running test: a thread that outlived
    // its test holds output that was reported already, and other threads may be appending to
    // their buffers without a lock, so that their output cannot be read safely. Without capture,
    // only the thread's unfinished line. exit has destroyed the calling thread's context (its
    // unfinished line went to its buffer then); quick_exit has not.
    const CaptureBuffer* const own = this_thread_capture_target();
    ThreadContext* const context = this_thread_if_created();
    if (own == nullptr && context != nullptr) {
        context->dump_for_abort(&lock_bounded);
    }
    for (const RunningTest* test = first; own != nullptr && test != nullptr; test = test->next) {
        if (test->buffer != own) {
            continue;
        }
        if (context != nullptr) {
            context->dump_for_abort(&lock_bounded);
        } else {
            (void)test->buffer->dump(STDOUT_FILENO, {}, nullptr, &lock_bounded);
        }
        break;
    }
    std::string message = "error: the process was ended by " + ended_by;
    if (first == nullptr) {
        message += " while the run was in progress and no test was running";
    } else {
        // In name order: the workers list themselves in the order they get going.
        std::vector<std::string_view> names;
        for (const RunningTest* test = first; test != nullptr; test = test->next) {
            names.push_back(test->name);
        }
        std::sort(names.begin(), names.end());
        message += " from inside a test while these tests were running: ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            message.append(i == 0 ? "" : ", ").append(names[i]);
        }
    }
    message += "\n";
    (void)write_fd(STDERR_FILENO, message);
    std::_Exit(101);
}

void on_exit_during_run(int status, void* /*unused*/) {
    if (g_run_in_progress.load(std::memory_order_acquire)) {
        end_from_inside_a_test("exit(" + std::to_string(status) + ")");
    }
}

void on_quick_exit_during_run() {
    if (g_run_in_progress.load(std::memory_order_acquire)) {
        end_from_inside_a_test("quick_exit");
    }
}

}  // namespace
}  // namespace quarrow::test::detail

namespace quarrow::test {

void guard_run_against_exit() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Made now, so that their destructors (if any) come after the handlers.
        (void)stdout_lock();
        (void)stderr_lock();
        (void)::on_exit(&detail::on_exit_during_run, nullptr);
        (void)std::at_quick_exit(&detail::on_quick_exit_during_run);
    });
    detail::g_run_in_progress.store(true, std::memory_order_release);
}

void end_run_exit_guard() {
    detail::g_run_in_progress.store(false, std::memory_order_release);
}

}  // namespace quarrow::test
