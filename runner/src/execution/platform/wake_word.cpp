// Waiting on a word until another thread, or a signal handler, changes it: the futex system call,
// which a handler may make, unlike the calls of a condition variable.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "execution/platform/platform.hpp"

namespace quarrow::test::detail {

namespace {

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
    (void)::syscall(SYS_futex, address_of(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected,
                    deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void wake_word_waiters(std::atomic<std::uint32_t>& word) {
    (void)::syscall(SYS_futex, address_of(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr,
                    nullptr, 0);
}

}  // namespace quarrow::test::detail
