// The abort flush: a failure that ends the whole process (std::terminate, a fatal signal) first
// takes the standard stream locks for good, writes the failing thread's captured bytes to standard
// output and then its failure report to standard error. The signal path does only
// async-signal-safe work: write(2), no allocation, and only bounded waits for locks that the
// failing thread might hold itself.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <typeinfo>

#include <cxxabi.h>

#include "execution/execution_internal.hpp"
#include "internal/io.hpp"
#include "quarrow/test/check.hpp"

namespace quarrow::test::detail {

namespace {

// The thread carrying out the abort flush; 0 while none is.
std::atomic<long> g_aborting_thread{0};

void sleep_a_millisecond() {
    timespec delay{0, 1000000};
    ::nanosleep(&delay, nullptr);
}

// Claims the abort flush for this thread. False when another thread already carries it out
// (after waiting for that one to end the process) or this thread failed again during it.
bool claim_abort() {
    const long self = current_thread_id();
    long expected = 0;
    if (g_aborting_thread.compare_exchange_strong(expected, self)) {
        return true;
    }
    if (expected != self) {
        for (int attempt = 0; attempt < 10000; ++attempt) {
            sleep_a_millisecond();
        }
    }
    return false;
}

// The flush itself; `location`, when given, replaces the thread's test location. (In this file's
// unnamed namespace, as it always was: short traces of std::terminate show it by that name.)
void abort_flush(std::string_view message, const SourceLocation* location, std::uintptr_t fault_pc,
                 bool may_allocate) {
    if (!claim_abort()) {
        return;
    }
    (void)lock_bounded(stderr_lock());
    (void)lock_bounded(stdout_lock());
    // Result lines the run loop still holds came first, then output that stdio still holds: with
    // capture off, what the test printed.
    write_held_standard_output();
    write_pending_stdout();
    ThreadContext* context = this_thread_if_created();
    if (context != nullptr) {
        context->dump_for_abort(&lock_bounded);
    }
    const bool nested = failure_is_nested(context);
    const SourceLocation at = location != nullptr  ? *location
                              : context != nullptr ? context->test_location()
                                                   : SourceLocation{"<unknown>", 0, 0};
    std::string_view name = context != nullptr ? context->name() : std::string_view("<unnamed>");
    const TraceDecision decision = decide_trace(nested);
    if (may_allocate) {
        StringOut out;
        write_report(out, name, current_thread_id(), at, message, decision, fault_pc);
        (void)write_fd(STDERR_FILENO, out.text());
    } else {
        FdOut out(STDERR_FILENO);
        write_report(out, name, current_thread_id(), at, message, decision, fault_pc);
    }
}

}  // namespace

bool lock_bounded(std::mutex& mutex) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (mutex.try_lock()) {
            return true;
        }
        sleep_a_millisecond();
    }
    return false;
}

void abort_flush_for_signal(std::string_view message, std::uintptr_t fault_pc) {
    abort_flush(message, nullptr, fault_pc, /*may_allocate=*/false);
}

namespace {

std::string describe_terminate(SourceLocation& location) {
    const std::exception_ptr current = std::current_exception();
    if (!current) {
        return "std::terminate called without an active exception";
    }
    try {
        std::rethrow_exception(current);
    } catch (const TestFailure& failure) {
        location = failure.location;
        return "std::terminate called after a test failure that nothing caught:\n" +
               failure.message;
    } catch (const std::exception& error) {
        return "std::terminate called after throwing an exception of type `" +
               demangle(typeid(error).name()) + "`: " + error.what();
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return "std::terminate called after throwing an exception of type `" +
               (type != nullptr ? demangle(type->name()) : std::string("<unknown type>")) + "`";
    }
}

[[noreturn]] void on_terminate() {
    ThreadContext* context = this_thread_if_created();
    SourceLocation location =
        context != nullptr ? context->test_location() : SourceLocation{"<unknown>", 0, 0};
    std::string message;
    try {
        message = describe_terminate(location);
    } catch (...) {
        message = "std::terminate called";
    }
    abort_flush(message, &location, 0, /*may_allocate=*/true);
    // An earlier SIGABRT handler runs, then the default action ends the process.
    (void)restore_previous_action(SIGABRT);
    std::abort();
}

}  // namespace

void install_abort_handlers() {
    // Created now, so that the handlers never allocate them.
    (void)stdout_lock();
    (void)stderr_lock();
    std::set_terminate(&on_terminate);
    install_fatal_signal_handlers();
}

}  // namespace quarrow::test::detail
