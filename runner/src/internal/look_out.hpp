// Waiting for another thread without sleeping, for as long as that is cheaper than sleeping.
#pragma once

#include <chrono>
#include <thread>

namespace quarrow::test {

// A thread that expects another to hand it something within microseconds looks out for it instead
// of sleeping: waking a sleeping thread from another CPU costs the waker more than many a test
// takes. That is only worth it while the CPU has nothing else to run. The look-out yields at each
// step; a yield that gave the CPU away for a while (another thread ran: a worker of this run, or
// another process on a loaded machine) ends it, because the thread then serves better asleep,
// and a woken thread gets the CPU sooner than one that yielded it.
class LookOut {
  public:
    explicit LookOut(std::chrono::microseconds length)
        : until_(std::chrono::steady_clock::now() + length) {}
    LookOut(std::chrono::microseconds length, std::chrono::steady_clock::time_point deadline)
        : until_(std::min(deadline, std::chrono::steady_clock::now() + length)) {}

    // Yields once; false when the look-out is over.
    bool go_on() const {
        const auto before = std::chrono::steady_clock::now();
        if (before >= until_) {
            return false;
        }
        std::this_thread::yield();
        return std::chrono::steady_clock::now() - before < kGivenAway;
    }

  private:
    static constexpr std::chrono::microseconds kGivenAway{20};
    std::chrono::steady_clock::time_point until_;
};

}  // namespace quarrow::test
