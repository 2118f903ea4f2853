// Prints how many spin iterations take one microsecond on an idle core: the fastest of several
// timed rounds, rounded to the nearest whole iteration.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "spin.hpp"

int main() {
    constexpr std::uint64_t iterations = 20'000'000;
    double best_us = 1e300;
    for (int round = 0; round < 15; ++round) {
        const auto start = std::chrono::steady_clock::now();
        bench::spin_iterations(iterations);
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        best_us = std::min(best_us, took.count());
    }
    const auto per_us =
        static_cast<long long>(std::llround(static_cast<double>(iterations) / best_us));
    std::printf("%lld\n", std::max(per_us, 1LL));
}
