/*
 * Converts between clock readings, durations and signed tick counts, checking for overflow when
 * adding and for order when subtracting.
 */
#include "scheduling/system_time.hpp"

#include <chrono>
#include <ratio>
#include <stdexcept>

namespace quarrow {

SystemTime SystemTime::now() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, ticks_per_second>>;
    const auto since_unix_epoch =
        std::chrono::floor<Ticks>(std::chrono::system_clock::now().time_since_epoch());
    // The system clock counts from 1970, so the epoch's own tick count is added to move the origin
    // to 1601.
    return SystemTime{unix_epoch().ticks + since_unix_epoch.count()};
}

SystemTime SystemTime::operator+(Duration d) const {
    std::int64_t duration_ticks = 0;
    std::int64_t sum = 0;
    // The builtins report whether the exact result fits the signed target, even with mixed operand
    // types; evaluation stops at the first overflow, before a wrapped value is used.
    if (__builtin_mul_overflow(d.seconds, ticks_per_second, &duration_ticks) ||
        __builtin_add_overflow(duration_ticks, d.nanoseconds / nanos_per_tick, &duration_ticks) ||
        __builtin_add_overflow(ticks, duration_ticks, &sum)) {
        throw std::overflow_error("overflow when adding duration to instant");
    }
    return SystemTime{sum};
}

std::optional<Duration> SystemTime::elapsed_since(SystemTime earlier) const {
    if (earlier.ticks > ticks) {
        return std::nullopt;
    }
    // The difference of two signed 64-bit values in order always fits in 64 unsigned bits.
    const std::uint64_t difference =
        static_cast<std::uint64_t>(ticks) - static_cast<std::uint64_t>(earlier.ticks);
    const auto per_second = static_cast<std::uint64_t>(ticks_per_second);
    // 15'000'000 ticks give 1 s and 5'000'000 * 100 = 500'000'000 ns; the remainder stays below
    // 10'000'000, so the product fits 32 bits.
    return Duration{difference / per_second,
                    static_cast<std::uint32_t>(difference % per_second) * nanos_per_tick};
}

}  // namespace quarrow
