// The failure report: "thread '{name}' ({id}) panicked at {location}:" with the message, then the
// note line or a stack trace as the backtrace setting asks.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "execution/execution_internal.hpp"
#include "internal/io.hpp"
#include "model/environment.hpp"

namespace quarrow::test::detail {

namespace {

// -1 while unread; otherwise the BacktraceMode. Concurrent first reads compute the same value.
std::atomic<int> g_backtrace_mode{-1};
// True once the first failure report of the process has been decided.
std::atomic<bool> g_first_report_done{false};

}  // namespace

// The setting of a variable's value; nullptr when it is not set.
static BacktraceMode mode_of(const char* value) {
    if (value == nullptr || std::strcmp(value, "0") == 0) {
        return BacktraceMode::Off;
    }
    return std::strcmp(value, "full") == 0 ? BacktraceMode::Full : BacktraceMode::Short;
}

BacktraceMode backtrace_mode() {
    int mode = g_backtrace_mode.load(std::memory_order_acquire);
    if (mode < 0) {
        // process_variable allocates nothing, so this is safe in a signal handler.
        const int read = static_cast<int>(mode_of(process_variable(env::backtrace)));
        int expected = -1;
        g_backtrace_mode.compare_exchange_strong(expected, read);
        mode = g_backtrace_mode.load(std::memory_order_acquire);
    }
    return static_cast<BacktraceMode>(mode);
}

TraceDecision decide_trace(bool nested) {
    const bool first = !g_first_report_done.exchange(true, std::memory_order_acq_rel);
    if (nested) {
        return {TraceKind::Full, false};
    }
    switch (backtrace_mode()) {
        case BacktraceMode::Full:
            return {TraceKind::Full, false};
        case BacktraceMode::Short:
            return {TraceKind::Short, false};
        case BacktraceMode::Off:
            break;
    }
    return {TraceKind::None, first};
}

void write_report(TextOut& out, std::string_view thread_name, long thread_id,
                  const SourceLocation& location, std::string_view message, TraceDecision decision,
                  std::uintptr_t fault_pc) {
    out.add("\nthread '");
    out.add(thread_name);
    out.add("' (");
    out.add_decimal(static_cast<std::uint64_t>(thread_id));
    out.add(") panicked at ");
    out.add(location.file);
    out.add(":");
    out.add_decimal(location.line);
    out.add(":");
    out.add_decimal(location.column);
    out.add(":\n");
    out.add(message);
    out.add("\n");
    if (decision.note) {
        out.add("note: run with `");
        out.add(env::backtrace);
        out.add("=1` environment variable to display a backtrace\n");
    }
    if (decision.trace != TraceKind::None) {
        write_stack_trace(out, decision.trace, fault_pc);
    }
}

bool failure_is_nested(const ThreadContext* context) {
    return std::uncaught_exceptions() > 0 || (context != nullptr && context->handling_failure());
}

void report_failure(std::string_view message, const SourceLocation& location) {
    ThreadContext* context = this_thread();
    const bool nested = failure_is_nested(context);
    const ThreadContext::FailureInProgress in_progress(context);
    StringOut out;
    write_report(out, context != nullptr ? context->name() : std::string_view("<unnamed>"),
                 current_thread_id(), location, with_context(message), decide_trace(nested));
    if (context != nullptr) {
        // One piece, into the capture target or to standard error.
        write_whole(StdStream::Stderr, out.text());
    } else {
        write_to_stream(StdStream::Stderr, out.text());
    }
}

}  // namespace quarrow::test::detail

namespace quarrow::test {

BacktraceMode backtrace_mode_from(const std::optional<std::string>& value) {
    return detail::mode_of(value ? value->c_str() : nullptr);
}

}  // namespace quarrow::test
