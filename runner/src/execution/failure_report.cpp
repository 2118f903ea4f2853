// The failure report: "thread '{name}' ({id}) panicked at {location}:" with the message, then the
// note line or a stack trace as the backtrace setting asks.
#include <cxxabi.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "checks/test_record.hpp"
#include "command_line/command_line.hpp"
#include "execution/execution_internal.hpp"
#include "internal/io.hpp"

namespace quarrow::test::detail {

namespace {

// -1 while unread; otherwise the BacktraceMode. Concurrent first reads compute the same value.
std::atomic<int> g_backtrace_mode{-1};
// True once the first failure report of the process has been decided.
std::atomic<bool> g_first_report_done{false};

}  // namespace

void TextOut::add_decimal(std::uint64_t value) {
    char digits[20];
    std::size_t n = 0;
    do {
        digits[sizeof digits - 1 - n] = static_cast<char>('0' + value % 10);
        value /= 10;
        ++n;
    } while (value != 0);
    add(std::string_view(digits + sizeof digits - n, n));
}

void TextOut::add_hex(std::uint64_t value, int min_digits) {
    char digits[16];
    std::size_t n = 0;
    do {
        digits[sizeof digits - 1 - n] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
        ++n;
    } while (value != 0 || n < static_cast<std::size_t>(min_digits));
    add(std::string_view(digits + sizeof digits - n, n));
}

void FdOut::add(std::string_view text) {
    while (!text.empty()) {
        if (used_ == sizeof buffer_) {
            flush();
        }
        const std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
        std::memcpy(buffer_ + used_, text.data(), n);
        used_ += n;
        text.remove_prefix(n);
    }
}

void FdOut::flush() {
    (void)write_fd(fd_, std::string_view(buffer_, used_));
    used_ = 0;
}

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
        // getenv only reads the environment, which the runner never changes, and allocates
        // nothing, so this is safe in a signal handler. The name is a literal: terminated.
        const int read = static_cast<int>(mode_of(std::getenv(env::backtrace.data())));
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

void report_failure(std::string_view message, const SourceLocation& location) {
    ThreadContext* context = this_thread();
    const bool nested =
        std::uncaught_exceptions() > 0 || (context != nullptr && context->failures_in_progress > 0);
    if (context != nullptr) {
        ++context->failures_in_progress;
    }
    StringOut out;
    write_report(out, context != nullptr ? context->name : std::string_view("<unnamed>"),
                 current_thread_id(), location, with_context(message), decide_trace(nested));
    if (context != nullptr) {
        // One piece, into the capture target or to standard error.
        write_whole(Destination::Stderr, out.text());
        --context->failures_in_progress;
    } else {
        write_to_stream(Destination::Stderr, out.text());
    }
}

std::string demangle(const char* mangled) {
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || readable == nullptr) {
        std::free(readable);
        return mangled;
    }
    std::string result = readable;
    std::free(readable);
    return result;
}

}  // namespace quarrow::test::detail

namespace quarrow::test {

BacktraceMode backtrace_mode_from(const std::optional<std::string>& value) {
    return detail::mode_of(value ? value->c_str() : nullptr);
}

}  // namespace quarrow::test
