// The service's saturating Duration arithmetic: the plain path, the carry of the nanoseconds,
// the saturation points, and the printed form.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "scheduling/duration.hpp"

namespace {

using quarrow::Duration;

void duration_saturating_add(benchmark::State& state) {
    Duration total = Duration::zero();
    const Duration step{1, 600'000'000};  // carries every other addition
    for (auto _ : state) {
        total = total.saturating_add(step);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(duration_saturating_add);

void duration_saturating_add_at_max(benchmark::State& state) {
    Duration total = Duration::max();
    const Duration step{0, 1};
    for (auto _ : state) {
        benchmark::DoNotOptimize(total = total.saturating_add(step));
    }
}
BENCHMARK(duration_saturating_add_at_max);

void duration_saturating_sub(benchmark::State& state) {
    const Duration a{300, 100};
    Duration b{299, 200};  // borrows a second
    for (auto _ : state) {
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(a.saturating_sub(b));
        benchmark::DoNotOptimize(b.saturating_sub(a));  // below zero: saturates
    }
}
BENCHMARK(duration_saturating_sub);

void duration_saturating_mul(benchmark::State& state) {
    Duration base{10, 250'000'000};
    std::uint32_t k = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base);
        benchmark::DoNotOptimize(base.saturating_mul(k));
        k = k * 3 + 1;  // sweeps small and overflowing factors
    }
}
BENCHMARK(duration_saturating_mul);

void duration_to_string(benchmark::State& state) {
    const Duration values[] = {{315, 0}, {1, 500'000'000}, {0, 250'000'000}, {0, 1'500}, {0, 12}};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quarrow::to_string(values[i]));
        i = (i + 1) % std::size(values);
    }
}
BENCHMARK(duration_to_string);

}  // namespace
