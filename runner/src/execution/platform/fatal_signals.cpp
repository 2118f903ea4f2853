// The fatal signal handlers, which carry out the abort flush, and the alternate signal stacks they
// run on (a fault caused by a stack overflow has no stack left of its own).
#include <signal.h>
#include <ucontext.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "execution/execution_internal.hpp"
#include "execution/platform/mapping_pool.hpp"

namespace quarrow::test::detail {

namespace {

struct FatalSignal {
    int number;
    std::string_view message;
};

constexpr FatalSignal kFatalSignals[] = {
    {SIGSEGV, "fatal signal SIGSEGV (segmentation fault)"},
    {SIGBUS, "fatal signal SIGBUS (bus error)"},
    {SIGFPE, "fatal signal SIGFPE (arithmetic exception)"},
    {SIGILL, "fatal signal SIGILL (illegal instruction)"},
    {SIGABRT, "fatal signal SIGABRT (abort)"},
};

constexpr std::size_t kSignalStackSize = 256 * 1024;

std::uintptr_t interrupted_pc(void* ucontext) {
#if defined(__x86_64__)
    return ucontext != nullptr ? static_cast<std::uintptr_t>(
                                     static_cast<ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_RIP])
                               : 0;
#elif defined(__aarch64__)
    return ucontext != nullptr
               ? static_cast<std::uintptr_t>(static_cast<ucontext_t*>(ucontext)->uc_mcontext.pc)
               : 0;
#else
    (void)ucontext;
    return 0;
#endif
}

}  // namespace

void restore_default(int number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
}

namespace {

void on_fatal_signal(int number, siginfo_t*, void* ucontext) {
    const int saved_errno = errno;
    std::string_view message = "fatal signal";
    for (const FatalSignal& entry : kFatalSignals) {
        if (entry.number == number) {
            message = entry.message;
        }
    }
    abort_flush(message, nullptr, interrupted_pc(ucontext), /*may_allocate=*/false);
    restore_default(number);
    errno = saved_errno;
    // Delivered with the default action once this handler returns; a fault that is re-executed
    // meets the default action as well.
    ::raise(number);
}

}  // namespace

void install_fatal_signal_handlers() {
    for (const FatalSignal& entry : kFatalSignals) {
        struct sigaction action {};
        action.sa_sigaction = &on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(entry.number, &action, nullptr);
    }
}

namespace {

// Signal stacks of ended threads, kept for the next ones (unmapping each at its thread's end would
// interrupt every CPU that runs one of the process's threads).
MappingPool& signal_stacks() {
    static MappingPool pool(kSignalStackSize, 0);
    return pool;
}

}  // namespace

void* install_signal_stack() {
    void* memory = signal_stacks().take();
    if (memory == nullptr) {
        return nullptr;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSignalStackSize;
    // One call sets ours and tells whether the thread had one: new threads normally have none.
    stack_t previous{};
    if (::sigaltstack(&stack, &previous) != 0) {
        signal_stacks().give_back(memory);
        return nullptr;
    }
    if ((previous.ss_flags & SS_DISABLE) == 0) {
        // The thread had one already (a sanitizer runtime's, for instance): that one stays.
        previous.ss_flags = 0;
        (void)::sigaltstack(&previous, nullptr);
        signal_stacks().give_back(memory);
        return nullptr;
    }
    return memory;
}

void remove_signal_stack(void* stack) {
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    ::sigaltstack(&disable, nullptr);
    signal_stacks().give_back(stack);
}

}  // namespace quarrow::test::detail
