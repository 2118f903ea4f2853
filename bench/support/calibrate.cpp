// Prints how many spin iterations take one microsecond of CPU time: the fastest of several timed
// rounds, rounded to the nearest whole iteration. The rounds are timed by the thread's own CPU
// clock, so time the thread spends preempted by other work on the machine does not count.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "spin.hpp"

namespace {

double thread_cpu_us() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

}  // namespace

int main() {
    constexpr std::uint64_t iterations = 20'000'000;
    double best_us = 1e300;
    for (int round = 0; round < 15; ++round) {
        const double start = thread_cpu_us();
        bench::spin_iterations(iterations);
        best_us = std::min(best_us, thread_cpu_us() - start);
    }
    const auto per_us = std::llround(static_cast<double>(iterations) / best_us);
    std::printf("%lld\n", std::max(per_us, 1LL));
}
