// Thread creation for the whole process. Defining pthread_create here intercepts every thread the
// process creates, std::thread included: each gets the default stack size of the stack size rule
// unless its creator asked for a size, and starts with its creator's capture target and test
// context. The definition lives in the same object file as create_thread, which start_test uses,
// so that any executable running tests links it.
#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "execution/platform/mapping_pool.hpp"
#include "execution/platform/platform.hpp"
#include "execution/platform/platform_hooks.hpp"

// Sanitizer runtimes define their own pthread_create; when one is linked in, ours forwards to it.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtimes' name, not one of ours
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*),
                                            void*) __attribute__((weak));

namespace quarrow::test::detail {

namespace {

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

CreateFunction next_create() {
    static const CreateFunction next = []() -> CreateFunction {
        if (&__interceptor_pthread_create != nullptr) {
            return &__interceptor_pthread_create;
        }
        return reinterpret_cast<CreateFunction>(::dlsym(RTLD_NEXT, "pthread_create"));
    }();
    return next;
}

std::size_t page_size() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// Rounds up to whole pages and at least the system's minimum; saturates below the largest size.
std::size_t usable_stack_size(std::size_t requested) {
    const std::size_t page = page_size();
    // Below this a failure report with a stack trace (or a sanitizer's runtime) can overflow the
    // stack and take the whole run down; smaller requests get this much.
    const std::size_t minimum = std::max<std::size_t>(PTHREAD_STACK_MIN, std::size_t{256} * 1024);
    std::size_t size = requested < minimum ? minimum : requested;
    const std::size_t largest = SIZE_MAX - (SIZE_MAX % page);
    if (size > largest - page) {
        return largest - page;
    }
    return (size + page - 1) / page * page;
}

using MinimumStackFunction = std::size_t (*)(const pthread_attr_t*);

// glibc places a thread's static thread-local storage (the initial-exec and local-exec variables
// of the executable and the libraries it was started with) and its descriptor at the top of the
// thread's stack, and refuses a stack that has no room for them. Its own minimum for a stack,
// __pthread_get_minstack (a private symbol, looked up so that a C library without it still runs
// the tests), is that storage plus a page and a small rest; a stack that is this much larger than
// the size rule asks for leaves the rule's size to the thread's frames. The storage's size is
// fixed when the process starts.
std::size_t static_tls_reserve() {
    static const std::size_t reserve = []() -> std::size_t {
        const auto minimum =
            reinterpret_cast<MinimumStackFunction>(::dlsym(RTLD_DEFAULT, "__pthread_get_minstack"));
        pthread_attr_t attributes;
        if (minimum == nullptr || ::pthread_attr_init(&attributes) != 0) {
            return 0;
        }
        const std::size_t size = minimum(&attributes);
        ::pthread_attr_destroy(&attributes);
        const std::size_t page = page_size();
        return size > SIZE_MAX - page ? SIZE_MAX - SIZE_MAX % page
                                      : (size + page - 1) / page * page;
    }();
    return reserve;
}

// The whole stack of a thread created with the size rule: the rule's size for its frames, and the
// static thread-local storage on top. Saturates below the largest size, where no stack can be had
// anyway (the system then reports a temporary shortage).
std::size_t rule_stack_size() {
    const std::size_t frames = usable_stack_size(default_stack_size());
    const std::size_t reserve = static_tls_reserve();
    const std::size_t page = page_size();
    const std::size_t largest = SIZE_MAX - (SIZE_MAX % page) - page;
    return frames > largest - reserve ? largest : frames + reserve;
}

void apply_default_stack_size() {
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) != 0) {
        return;
    }
    if (::pthread_attr_setstacksize(&attributes, rule_stack_size()) == 0) {
        (void)::pthread_setattr_default_np(&attributes);
    }
    ::pthread_attr_destroy(&attributes);
}

// What a new thread takes over from its creator.
struct StartRecord {
    void* (*start)(void*);
    void* argument;
    ThreadInheritance inherited;
};

void* start_inherited(void* raw) {
    std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(raw));
    void* (*const start)(void*) = record->start;
    void* const argument = record->argument;
    begin_inherited_thread(std::move(record->inherited));
    record.reset();
    return run_inherited_start(start, argument);
}

std::once_flag stack_size_once;

// Stacks of the runner's own threads. A thread on a stack that the system allocated gives most
// of it back with madvise when it ends, and the run loop waits for that when it joins the worker;
// a thread on a stack of ours leaves it as it is, for the next worker. A guard page lies below
// each.
MappingPool& thread_stacks() {
    static MappingPool pool(rule_stack_size() + page_size(), page_size());
    return pool;
}

}  // namespace

namespace {

// One attempt with the given stack (nullptr: the system's) and binding (below 0: none).
int create_with(CreateFunction next, pthread_t* thread, void* (*start)(void*), void* argument,
                void* stack_begin, std::size_t stack_size, int cpu) {
    if (stack_begin == nullptr && cpu < 0) {
        return next(thread, nullptr, start, argument);
    }
    pthread_attr_t attributes;
    int result = ::pthread_attr_init(&attributes);
    if (result != 0) {
        return result;
    }
    if (stack_begin != nullptr) {
        result = ::pthread_attr_setstack(&attributes, stack_begin, stack_size);
    }
    if (result == 0 && cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        result = ::pthread_attr_setaffinity_np(&attributes, sizeof one, &one);
    }
    if (result == 0) {
        result = next(thread, &attributes, start, argument);
    }
    ::pthread_attr_destroy(&attributes);
    return result;
}

}  // namespace

int create_thread(pthread_t* thread, void* (*start)(void*), void* argument, void** stack, int cpu) {
    *stack = nullptr;
    const CreateFunction next = next_create();
    if (next == nullptr) {
        return EAGAIN;
    }
    std::call_once(stack_size_once, apply_default_stack_size);
    MappingPool& stacks = thread_stacks();
    if (void* memory = stacks.take()) {
        const int result =
            create_with(next, thread, start, argument, static_cast<char*>(memory) + stacks.guard(),
                        stacks.size() - stacks.guard(), cpu);
        if (result == 0) {
            *stack = memory;
            return 0;
        }
        stacks.give_back(memory);
    }
    // No stack of ours, or the system refused it (thread-local storage too large for it, say):
    // the system's own stack, as for any thread.
    const int result = create_with(next, thread, start, argument, nullptr, 0, cpu);
    if (result == EINVAL && cpu >= 0) {
        // The CPU is no longer the process's (a changed cpuset, a CPU taken offline): unbound.
        return create_with(next, thread, start, argument, nullptr, 0, -1);
    }
    return result;
}

RuleStackSizes rule_stack_sizes() {
    const std::size_t frames = usable_stack_size(default_stack_size());
    return {frames, rule_stack_size() - frames};
}

void release_thread_stack(void* stack) {
    if (stack != nullptr) {
        thread_stacks().give_back(stack);
    }
}

}  // namespace quarrow::test::detail

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc's names are reserved
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    using namespace quarrow::test::detail;
    const CreateFunction next = next_create();
    if (next == nullptr) {
        return EAGAIN;
    }
    std::call_once(stack_size_once, apply_default_stack_size);

    std::unique_ptr<StartRecord> record(new (std::nothrow) StartRecord{});
    if (!record) {
        return EAGAIN;
    }
    record->start = start;
    record->argument = argument;
    inherit_from_creator(record->inherited);
    const int result = next(thread, attributes, &start_inherited, record.get());
    if (result == 0) {
        (void)record.release();
    }
    return result;
}
