// The failure facility: failed checks fail the test on whichever of its threads they happen (fatal
// ones stop the test or end that thread); failures on the runner's own thread end the process
// with status 101.
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "execution/execution_internal.hpp"
#include "execution/platform/platform_hooks.hpp"
#include "internal/io.hpp"
#include "quarrow/test/check.hpp"

namespace quarrow::test {

namespace detail {

namespace {

// Set once a thread of a test failed after that test had ended: the run fails.
std::atomic<bool> g_failed_after_test_end{false};

// A failure on a thread of a test that has ended: its output is gone, so the report goes to
// standard error and names the test.
void report_after_test_end(const ThreadContext& context, std::string_view message,
                           const SourceLocation& location) {
    g_failed_after_test_end.store(true, std::memory_order_relaxed);
    std::string text = with_context(message);
    text += "\nthis thread was started by test `";
    text += context.record()->test_name();
    text += "`, which had ended: the run fails";
    StringOut out;
    write_report(out, context.name(), current_thread_id(), location, text,
                 decide_trace(failure_is_nested(&context)));
    write_to_stream(StdStream::Stderr, out.text());
}

// A failure on a thread that works for a test: on the test's record, with the report in the test's
// output.
void note_test_failure(ThreadContext& context, const std::string& message,
                       const SourceLocation& location) {
    if (context.record_failure(message)) {
        report_failure(message, location);
    } else {
        report_after_test_end(context, message, location);
    }
}

}  // namespace

void record_failure(const std::string& message, SourceLocation location) {
    ThreadContext* context = this_thread();
    if (context == nullptr || !context->in_test()) {
        runner_failure(with_context(message), location);
    }
    note_test_failure(*context, message, location);
}

void report_failed_after_delivery(std::string_view test_name) {
    g_failed_after_test_end.store(true, std::memory_order_relaxed);
    write_to_stream(StdStream::Stderr, "error: the thread of test `", test_name,
                    "` failed after it had reported its result: the run fails\n");
}

bool failed_after_test_end() {
    return g_failed_after_test_end.load(std::memory_order_relaxed);
}

}  // namespace detail

void fail(std::string message, SourceLocation location) {
    detail::ThreadContext* context = detail::this_thread();
    if (context == nullptr || !context->in_test()) {
        runner_failure(detail::with_context(message), location);
    }
    detail::note_test_failure(*context, message, location);
    throw detail::TestFailure{std::move(message), location};
}

void runner_failure(std::string_view message, SourceLocation location) {
    detail::ThreadContext* context = detail::this_thread();
    detail::StringOut out;
    detail::write_report(out, context != nullptr ? context->name() : std::string_view("<unnamed>"),
                         detail::current_thread_id(), location, message,
                         detail::decide_trace(detail::failure_is_nested(context)));
    if (context != nullptr) {
        context->flush_pending();
    }
    write_held_standard_output();
    std::fflush(stdout);
    detail::write_to_stream(detail::StdStream::Stderr, out.text());
    end_failed_run();
}

namespace detail {

std::array<std::uintptr_t, kFailureEntryPoints> failure_entry_points() {
    return {
        reinterpret_cast<std::uintptr_t>(&quarrow::test::fail),
        reinterpret_cast<std::uintptr_t>(&quarrow::test::runner_failure),
    };
}

}  // namespace detail

void out_of_memory(std::string_view doing, std::string_view test_name) {
    write_held_standard_output();
    detail::write_to_stream(detail::StdStream::Stderr, "error: out of memory while ", doing,
                            " test `");
    detail::write_to_stream(detail::StdStream::Stderr, test_name, "`\n");
    end_failed_run();
}

void end_failed_run() {
    write_held_standard_output();
    std::fflush(stdout);
    // No static destructors: workers may still be running.
    std::_Exit(101);
}

}  // namespace quarrow::test
