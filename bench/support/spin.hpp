// A fixed amount of CPU work for the CPU-bound suites, identical in every executable that links it.
#pragma once

#include <cstdint>

namespace bench {

// Runs `iterations` steps of a dependent multiply-add chain and returns `iterations`. The loop
// lives in one aligned function of one object file, so its speed does not depend on where the
// linker places it in the executable that calls it.
std::uint64_t spin_iterations(std::uint64_t iterations);

// About `microseconds` of CPU time on an idle core of the calibrated machine (the iteration rate
// is fixed when the suites are built); returns `microseconds`. The work is a fixed amount, not a
// time: on a busy machine it takes longer, as real tests do.
std::uint64_t spin_for_us(std::uint64_t microseconds);

}  // namespace bench
