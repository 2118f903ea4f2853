// A lock for a few dozen instructions under contention from several CPUs.
#pragma once

#include <atomic>
#include <thread>

namespace quarrow::test {

// Waiting threads spin for a while, then yield; none ever sleeps in the kernel. A blocking mutex
// that is contended costs a system call on each side (one to sleep, one to wake the sleeper),
// more than the few instructions it guards. Only for sections that do no system call and hold
// no other lock; not for use in signal handlers.
class SpinLock {
  public:
    void lock() noexcept {
        int spins = 0;
        while (held_.exchange(true, std::memory_order_acquire)) {
            while (held_.load(std::memory_order_relaxed)) {
                if (++spins < kSpinsBeforeYield) {
                    relax();
                } else {
                    // The holder may have been preempted on this very CPU.
                    std::this_thread::yield();
                }
            }
        }
    }
    void unlock() noexcept { held_.store(false, std::memory_order_release); }

  private:
    static constexpr int kSpinsBeforeYield = 100;

    static void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    std::atomic<bool> held_{false};
};

}  // namespace quarrow::test
