// The failure facility: failed checks stop the test; failures on the runner's own thread end the
// process with status 101.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "execution/execution_internal.hpp"
#include "quarrow/test/check.hpp"

namespace quarrow::test {

void fail(std::string message, SourceLocation location) {
    detail::ThreadContext* context = detail::this_thread();
    if (context == nullptr || !context->in_test) {
        runner_failure(message, location);
    }
    detail::report_failure(message, location);
    if (!context->raised_failure) {
        context->raised_failure = message;
    }
    if (context->delivered && context->worker_state != nullptr) {
        context->worker_state->failed_after_delivery.store(true, std::memory_order_release);
    }
    throw detail::TestFailure{std::move(message), location};
}

void runner_failure(std::string_view message, SourceLocation location) {
    detail::ThreadContext* context = detail::this_thread();
    const bool nested =
        std::uncaught_exceptions() > 0 || (context != nullptr && context->failures_in_progress > 0);
    detail::StringOut out;
    detail::write_report(out, context != nullptr ? context->name : std::string_view("<unnamed>"),
                         detail::current_thread_id(), location, message,
                         detail::decide_trace(nested));
    if (context != nullptr) {
        detail::flush_pending(*context);
    }
    std::fflush(stdout);
    detail::write_to_stream(detail::Destination::Stderr, out.text());
    // No static destructors: workers may still be running.
    std::_Exit(101);
}

}  // namespace quarrow::test
