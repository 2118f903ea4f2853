// A non-negative span of time with saturating arithmetic.
#pragma once

#include <compare>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace quarrow {

// Whole seconds plus a fraction in nanoseconds, always below one second.
//
// Saturation points: the arithmetic never wraps and never fails.
//   max().saturating_add(d) == max()      for every d; so is any sum whose seconds overflow,
//                                         including the carry of the nanoseconds
//   a.saturating_sub(b)     == zero()     whenever b > a
//   d.saturating_mul(k)     == max()      whenever d.seconds * k plus the carried nanoseconds
//                                         does not fit in 64 bits; max().saturating_mul(0) is zero
// Ordering is by seconds, then by nanoseconds.
struct Duration {
    std::uint64_t seconds = 0;
    std::uint32_t nanoseconds = 0;

    static constexpr std::uint32_t nanos_per_second = 1'000'000'000;

    static constexpr Duration zero() { return Duration{}; }
    static constexpr Duration max() {
        return Duration{std::numeric_limits<std::uint64_t>::max(), nanos_per_second - 1};
    }
    static constexpr Duration from_secs(std::uint64_t s) { return Duration{s, 0}; }

    Duration saturating_add(Duration other) const;
    Duration saturating_sub(Duration other) const;
    Duration saturating_mul(std::uint32_t k) const;

    friend constexpr auto operator<=>(const Duration&, const Duration&) = default;
};

// The printed form: seconds with up to nine fractional digits and "s" when there are whole
// seconds ("315s", "1.5s"); below a second the largest of "ms", "µs" and "ns" that keeps the
// integer part non-zero ("250ms", "1.5µs", "12ns"). Trailing fractional zeros are dropped, and
// the point with them when nothing is left.
std::ostream& operator<<(std::ostream& out, const Duration& d);
std::string to_string(const Duration& d);

}  // namespace quarrow
