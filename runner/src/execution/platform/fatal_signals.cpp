// The fatal signal handlers, which carry out the abort flush, and the alternate signal stacks they
// run on (a fault caused by a stack overflow has no stack left of its own).
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>

#include <cerrno>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "execution/platform/mapping_pool.hpp"
#include "execution/platform/platform.hpp"
#include "execution/platform/platform_hooks.hpp"

namespace quarrow::test::detail {

namespace {

// The signals whose handler carries out the abort flush, with the report's message for each.
constexpr int kFatalSignalNumbers[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::string_view kFatalSignalMessages[] = {
    "fatal signal SIGSEGV (segmentation fault)", "fatal signal SIGBUS (bus error)",
    "fatal signal SIGFPE (arithmetic exception)", "fatal signal SIGILL (illegal instruction)",
    "fatal signal SIGABRT (abort)"};
constexpr std::size_t kFatalSignalCount = std::size(kFatalSignalNumbers);
static_assert(std::size(kFatalSignalMessages) == kFatalSignalCount, "one message per fatal signal");

// The action each fatal signal had before the runner's handler; written once, before any of the
// handlers can run, and only read afterwards (also inside the handlers).
struct sigaction g_previous_actions[kFatalSignalCount];
static_assert(std::size(g_previous_actions) == kFatalSignalCount, "one saved action per signal");
bool g_handlers_installed = false;

// A sanitizer runtime that reports faults itself installs its handler before the program starts:
// giving the signal back to it would report the failure a second time and end the process with
// the runtime's status instead of the signal. Such builds end with the default action.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kChainPreviousActions = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kChainPreviousActions = false;
#else
constexpr bool kChainPreviousActions = true;
#endif
#else
constexpr bool kChainPreviousActions = true;
#endif

constexpr std::size_t kSignalStackSize = std::size_t{256} * 1024;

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

std::size_t index_of(int number) {
    for (std::size_t i = 0; i < kFatalSignalCount; ++i) {
        if (kFatalSignalNumbers[i] == number) {
            return i;
        }
    }
    return kFatalSignalCount;
}

void set_default_action(int number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
}

void on_fatal_signal(int number, siginfo_t*, void* ucontext) {
    const int saved_errno = errno;
    const std::size_t index = index_of(number);
    abort_flush_for_signal(index < kFatalSignalCount ? kFatalSignalMessages[index] : "fatal signal",
                           interrupted_pc(ucontext));
    const bool earlier_action = restore_previous_action(number);
    errno = saved_errno;
    if (earlier_action) {
        // The earlier action runs now, while this handler is still active: the signal is
        // unblocked for it. An earlier handler that returns (or an ignored signal) meets the
        // default action next.
        sigset_t just_this;
        sigemptyset(&just_this);
        sigaddset(&just_this, number);
        (void)::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
        ::raise(number);
        set_default_action(number);
    }
    // Delivered with the default action once this handler returns; a fault that is re-executed
    // meets the default action as well.
    ::raise(number);
}

}  // namespace

void install_fatal_signal_handlers() {
    if (g_handlers_installed) {
        return;
    }
    g_handlers_installed = true;
    for (std::size_t i = 0; i < kFatalSignalCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = &on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (::sigaction(kFatalSignalNumbers[i], &action, &g_previous_actions[i]) != 0) {
            g_previous_actions[i] = {};
            g_previous_actions[i].sa_handler = SIG_DFL;
        }
    }
}

bool restore_previous_action(int number) {
    const std::size_t index = index_of(number);
    if (!kChainPreviousActions || !g_handlers_installed || index == kFatalSignalCount) {
        set_default_action(number);
        return false;
    }
    const struct sigaction& previous = g_previous_actions[index];
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL) {
        set_default_action(number);
        return false;
    }
    ::sigaction(number, &previous, nullptr);
    return true;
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
