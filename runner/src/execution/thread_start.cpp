// What the runner's thread creation calls back into: the stack size rule, how a new thread takes
// over its creator's capture target and test context, and the end of a thread whose check failed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "execution/execution_internal.hpp"
#include "execution/platform/platform_hooks.hpp"
#include "model/environment.hpp"
#include "quarrow/test/check.hpp"

namespace quarrow::test {

namespace {

constexpr std::size_t kDefaultStackSize = std::size_t{2} * 1024 * 1024;

}  // namespace

std::size_t stack_size_from(const std::optional<std::string>& value) {
    if (!value) {
        return kDefaultStackSize;
    }
    std::string_view digits = *value;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return kDefaultStackSize;
    }
    std::uint64_t result = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return kDefaultStackSize;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (result > (UINT64_MAX - digit) / 10) {
            return kDefaultStackSize;
        }
        result = result * 10 + digit;
    }
    return static_cast<std::size_t>(result);
}

}  // namespace quarrow::test

namespace quarrow::test::detail {

std::size_t default_stack_size() {
    static const std::size_t size = stack_size_from(process_min_stack());
    return size;
}

ThreadContext* begin_started_thread() {
    ThreadContext* context = this_started_thread();
    if (context != nullptr && crash_reports_installed()) {
        context->ensure_signal_stack();
    }
    return context;
}

void inherit_from_creator(ThreadInheritance& inherited) {
    if (ThreadContext* context = this_thread()) {
        inherited = context->inheritance(capture_hooks_installed());
    }
}

void begin_inherited_thread(ThreadInheritance&& inherited) {
    if (ThreadContext* context = begin_started_thread()) {
        context->adopt(std::move(inherited));
    }
}

void* run_inherited_start(void* (*start)(void*), void* argument) {
    // Only a failure of the facility is caught: it is thrown on a thread of a test alone (on any
    // other thread a failure ends the run), and it is on the test's record already, with its report
    // in the test's output. Other exceptions find no handler here, so that an exception escaping a
    // std::thread still ends the process where it was thrown.
    try {
        return start(argument);
    } catch (const TestFailure&) {
        return nullptr;
    }
}

}  // namespace quarrow::test::detail
