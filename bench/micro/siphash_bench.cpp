// SipHash-1-3 over the inputs the run order hashes: the 16-byte state step of every swap, and the
// byte string of the selected names, whose length grows with the suite.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "internal/siphash.hpp"

namespace {

void siphash13_bytes(benchmark::State& state) {
    const std::string input(static_cast<std::size_t>(state.range(0)), 'q');
    for (auto _ : state) {
        benchmark::DoNotOptimize(quarrow::test::siphash13(input));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(siphash13_bytes)->Arg(16)->Arg(64)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace
