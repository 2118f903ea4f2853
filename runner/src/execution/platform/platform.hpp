// What test execution needs from the system: thread identity and creation, alternate signal
// stacks, the fatal signal handlers and stack traces. What this code calls back into is in
// platform_hooks.hpp. The sources in this folder hold everything that is
// specific to Linux with glibc (the pthread_create interposition, mappings for stacks,
// sigaltstack, ucontext, libbacktrace); the rest of the execution module is portable C++ with
// POSIX threads.
#pragma once

#if !defined(__linux__)
#error \
    "quarrow's test runner supports Linux with glibc only (its test execution interposes pthread_create and uses sigaltstack, ucontext and libbacktrace)"
#endif

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#if !defined(__GLIBC__)
#error \
    "quarrow's test runner supports Linux with glibc only (its test execution relies on glibc's pthread_create, pthread_setattr_default_np and RTLD_NEXT)"
#endif

namespace quarrow::test::detail {

class TextOut;

// The operating system's identifier of the calling thread.
long current_thread_id();
// Gives the calling thread the name that system tools show (at most its first 15 bytes).
void set_os_thread_name(std::string_view name);

// Waits while `word` holds `expected`, at most until `deadline` (absolute, on CLOCK_MONOTONIC, the
// steady clock; nullptr for no limit). May return early for no reason: callers check again.
void wait_on_word(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                  const timespec* deadline);
// Wakes every thread waiting on `word`. Async-signal-safe.
void wake_word_waiters(std::atomic<std::uint32_t>& word);

// Writes what stdio holds for standard output with write(2), without stdio's lock: for the abort
// flush, inside a signal handler.
void write_pending_stdout();

// The handlers of the fatal signals, which carry out the abort flush.
void install_fatal_signal_handlers();
// Puts back the action a fatal signal had before the runner's handler (the default action in
// builds whose sanitizer runtime handles the signal itself), for the process's end. True when
// that is not the default action.
bool restore_previous_action(int number);
// Makes an alternate signal stack the calling thread's own; nullptr when none was made, or the
// thread has one already (a sanitizer runtime's, say, which stays).
void* install_signal_stack();
// Removes the calling thread's alternate signal stack, made by install_signal_stack.
void remove_signal_stack(void* stack);

// Creates one of the runner's own threads with the default stack size rule; returns the error
// number. The thread inherits nothing from its creator: `start` sets up its context itself. The
// thread runs on a stack of the runner's own, which `stack` receives (nullptr when the thread got
// the system's usual stack instead); once the thread has been joined, release_thread_stack hands
// it on to later threads. A thread that is never joined keeps its stack. With `cpu` at 0 or above
// the thread is bound to that CPU from its first instruction: the system then starts it there, on
// the creating CPU's own run queue when that is the one, without waking another CPU.
int create_thread(pthread_t* thread, void* (*start)(void*), void* argument, void** stack,
                  int cpu = -1);
void release_thread_stack(void* stack);

// The CPUs the calling thread may run on: `mask` receives the set, the result lists its members in
// increasing order (empty when the system does not tell).
std::vector<int> allowed_cpus(cpu_set_t& mask);
// Binds the calling thread to one CPU; false when the system refused.
bool bind_this_thread(int cpu);
// The CPU the calling thread runs on at this moment, or -1 when the system does not tell.
int current_cpu();
// How long the calling thread has been ready to run but waited for a CPU, in all (the scheduler's
// statistics); -1 when the system does not tell.
std::int64_t this_thread_wait_ns();
// Lets the calling thread run on every CPU of `mask` again. It stays where it is until the
// scheduler moves it; the threads it creates from then on inherit the whole set.
void widen_this_thread(const cpu_set_t& mask);

// The stack of a thread created with the size rule, in bytes: `frames` is the rule's size (rounded
// to pages, at least 256 KiB), `tls` what the system takes from the stack for the static
// thread-local storage on top of it.
struct RuleStackSizes {
    std::size_t frames = 0;
    std::size_t tls = 0;
};
RuleStackSizes rule_stack_sizes();

// What follows a failure report's message.
enum class TraceKind { None, Short, Full };

// Prepares the stack trace library (allocates its state once; the symbol tables are read by
// the first trace).
void prepare_stack_traces();
// Writes the stack trace of the calling thread. `fault_pc`, when not 0, is the instruction a
// signal interrupted: a short trace starts there.
void write_stack_trace(TextOut& out, TraceKind kind, std::uintptr_t fault_pc);

// The demangled name of a type or symbol; the input unchanged when it cannot be demangled.
std::string demangle(const char* mangled);

}  // namespace quarrow::test::detail
