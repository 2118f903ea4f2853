// A wall-clock instant.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

#include "scheduling/duration.hpp"

namespace quarrow {

// A signed count of 100-nanosecond ticks since 1601-01-01 00:00 UTC.
//
// Saturation points: none; the instant does not saturate. Adding a duration whose tick count
// (seconds * 10'000'000 + nanoseconds / 100, truncated) does not fit in 64 signed bits, or whose
// sum with the instant does not, throws std::overflow_error("overflow when adding duration to
// instant"). A fraction below 100 ns is dropped, so it never overflows. `elapsed_since` an
// instant that lies after this one is nullopt rather than a negative or wrapped span.
struct SystemTime {
    std::int64_t ticks = 0;

    static constexpr std::int64_t ticks_per_second = 10'000'000;
    static constexpr std::uint32_t nanos_per_tick = 100;

    // The current wall-clock time, truncated to whole ticks.
    static SystemTime now();
    // 1970-01-01 00:00 UTC.
    static constexpr SystemTime unix_epoch() { return SystemTime{116'444'736'000'000'000}; }

    SystemTime operator+(Duration d) const;

    // This instant minus `earlier`; nullopt when `earlier` is after this instant.
    std::optional<Duration> elapsed_since(SystemTime earlier) const;

    friend constexpr auto operator<=>(const SystemTime&, const SystemTime&) = default;
};

}  // namespace quarrow
