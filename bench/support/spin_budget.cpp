/*
 * Turns microseconds into a fixed number of spin iterations, at a rate set when building.
 */
#include "spin.hpp"

#ifndef BENCH_SPIN_ITERATIONS_PER_US
#error "BENCH_SPIN_ITERATIONS_PER_US must give the calibrated iteration rate"
#endif

namespace bench {

std::uint64_t spin_for_us(std::uint64_t microseconds) {
    spin_iterations(microseconds * BENCH_SPIN_ITERATIONS_PER_US);
    return microseconds;
}

}  // namespace bench
