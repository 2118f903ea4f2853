// The runner's durations and their printed forms.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quarrow::test {

// A span of time as the runner measures it.
using Duration = std::chrono::nanoseconds;

// Milliseconds as a duration: whole seconds ms / 1000 and nanoseconds (ms mod 1000) x 1000000,
// saturating at Duration::max() (about 292 years).
Duration from_millis(std::uint64_t ms);

// The duration as seconds: whole seconds plus nanoseconds / 1e9, in double precision.
double to_seconds(Duration d);

// Exactly three decimals and "s", correctly rounded: "0.125s". Per-test times and the run log.
std::string format_test_time(Duration d);

// Exactly two decimals and "s": "0.01s". The run's total time.
std::string format_run_time(Duration d);

// The shortest decimal text that reads back as the same double, never with an exponent, without
// trailing zeros and without a point for whole values: "2", "1.5", "0.00025".
std::string format_seconds_shortest(Duration d);

}  // namespace quarrow::test
