// Waiting on a word until another thread, or a signal handler, changes it: the futex system call,
// which a handler may make, unlike the calls of a condition variable.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "execution/platform/platform.hpp"

#if defined(__SANITIZE_THREAD__)
#define QUARROW_SIGNALS_DEFERRED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUARROW_SIGNALS_DEFERRED 1
#endif
#endif

namespace quarrow::test::detail {

namespace {

#if defined(QUARROW_SIGNALS_DEFERRED)
// ThreadSanitizer runs a signal's handler only when the thread it interrupted next leaves a
// function the sanitizer intercepts, and the futex call is none (and is restarted after the
// signal): waits end every few milliseconds so that the handler, which may be the one that wakes
// this wait, gets its turn.
constexpr long kDeferredSignalSliceNs = 10'000'000;

timespec slice_end(const timespec* deadline) {
    timespec end{};
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_nsec += kDeferredSignalSliceNs;
    if (end.tv_nsec >= 1'000'000'000) {
        end.tv_nsec -= 1'000'000'000;
        ++end.tv_sec;
    }
    const bool deadline_first =
        deadline != nullptr && (deadline->tv_sec < end.tv_sec || (deadline->tv_sec == end.tv_sec &&
                                                                  deadline->tv_nsec < end.tv_nsec));
    return deadline_first ? *deadline : end;
}
#endif

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the kernel reads the word itself");

std::uint32_t* address_of(std::atomic<std::uint32_t>& word) {
    return reinterpret_cast<std::uint32_t*>(&word);
}

}  // namespace

void wait_on_word(std::atomic<std::uint32_t>& word, std::uint32_t expected,
                  const timespec* deadline) {
    // An absolute deadline on CLOCK_MONOTONIC (the steady clock); a spurious return, a signal or
    // a word changed already all just return.
#if defined(QUARROW_SIGNALS_DEFERRED)
    const timespec end = slice_end(deadline);
    deadline = &end;
#endif
    (void)::syscall(SYS_futex, address_of(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected,
                    deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
#if defined(QUARROW_SIGNALS_DEFERRED)
    // A function the sanitizer intercepts, on whose way out it runs the handlers of the signals
    // it deferred on this thread: the waiting thread may otherwise call none (its queue is
    // guarded by a spin lock) and never see a signal sent to it.
    (void)::usleep(0);
#endif
}

void wake_word_waiters(std::atomic<std::uint32_t>& word) {
    (void)::syscall(SYS_futex, address_of(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr,
                    nullptr, 0);
}

}  // namespace quarrow::test::detail
