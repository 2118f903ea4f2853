// The failure facility: failed checks stop the test; failures on the runner's own thread end the
// process with status 101.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "execution/execution_internal.hpp"
#include "execution/platform/platform_hooks.hpp"
#include "quarrow/test/check.hpp"

namespace quarrow::test {

void fail(std::string message, SourceLocation location) {
    detail::ThreadContext* context = detail::this_thread();
    if (context == nullptr || !context->in_test()) {
        runner_failure(message, location);
    }
    detail::report_failure(message, location);
    context->record_failure(message);
    throw detail::TestFailure{std::move(message), location};
}

namespace detail {

void fail_equality(const std::string& left, const std::string& right, SourceLocation location) {
    std::string message = "assertion `left == right` failed\n  left: ";
    message += left;
    message += "\n right: ";
    message += right;
    fail(std::move(message), location);
}

}  // namespace detail

void runner_failure(std::string_view message, SourceLocation location) {
    detail::ThreadContext* context = detail::this_thread();
    detail::StringOut out;
    detail::write_report(out, context != nullptr ? context->name() : std::string_view("<unnamed>"),
                         detail::current_thread_id(), location, message,
                         detail::decide_trace(detail::failure_is_nested(context)));
    if (context != nullptr) {
        context->flush_pending();
    }
    std::fflush(stdout);
    detail::write_to_stream(detail::Destination::Stderr, out.text());
    end_failed_run();
}

namespace detail {

std::array<std::uintptr_t, kFailureEntryPoints> failure_entry_points() {
    return {
        reinterpret_cast<std::uintptr_t>(&quarrow::test::fail),
        reinterpret_cast<std::uintptr_t>(&quarrow::test::runner_failure),
        reinterpret_cast<std::uintptr_t>(&fail_equality),
    };
}

}  // namespace detail

void out_of_memory(std::string_view doing, std::string_view test_name) {
    detail::write_to_stream(detail::Destination::Stderr, "error: out of memory while ", doing,
                            " test `");
    detail::write_to_stream(detail::Destination::Stderr, test_name, "`\n");
    end_failed_run();
}

void end_failed_run() {
    std::fflush(stdout);
    // No static destructors: workers may still be running.
    std::_Exit(101);
}

}  // namespace quarrow::test
