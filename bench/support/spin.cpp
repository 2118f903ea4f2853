#include "spin.hpp"

namespace bench {

// Aligned to a cache line so that the loop sits at the same offset within its 64-byte block (and
// so in the same decoded-instruction windows) in every executable.
__attribute__((noinline, aligned(64))) std::uint64_t spin_iterations(std::uint64_t iterations) {
    std::uint64_t x = iterations | 1;
    for (std::uint64_t i = 0; i < iterations; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        // The empty statement consumes and produces x: the chain cannot be folded or vectorised,
        // and a volatile statement is never removed.
        asm volatile("" : "+r"(x));
    }
    return iterations;
}

}  // namespace bench
