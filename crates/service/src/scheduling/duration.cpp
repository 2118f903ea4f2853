/*
 * Carries out Duration's arithmetic on separate second and nanosecond integers, and prints the
 * result. Given operands whose fraction is below one second, each operation returns such a
 * fraction too, which the default ordering depends on. Results out of range become max() or
 * zero(). Printing chooses a unit by size and hands the integer part and remainder to one shared
 * writer; to_string uses the same stream operator, so both give the same text.
 */
#include "scheduling/duration.hpp"

#include <sstream>
#include <string_view>

namespace quarrow {

Duration Duration::saturating_add(Duration other) const {
    std::uint64_t secs = 0;
    if (__builtin_add_overflow(seconds, other.seconds, &secs)) {
        return max();
    }
    std::uint32_t nanos = nanoseconds + other.nanoseconds;  // below 2e9: no wrap
    if (nanos >= nanos_per_second) {
        nanos -= nanos_per_second;
        // The seconds may fit until the carry arrives: at the largest second count, 0.6 s + 0.6 s
        // carries one more second and saturates.
        if (__builtin_add_overflow(secs, std::uint64_t{1}, &secs)) {
            return max();
        }
    }
    return Duration{secs, nanos};
}

Duration Duration::saturating_sub(Duration other) const {
    if (other > *this) {
        return zero();
    }
    std::uint64_t secs = seconds - other.seconds;
    std::uint32_t nanos = 0;
    if (nanoseconds >= other.nanoseconds) {
        nanos = nanoseconds - other.nanoseconds;
    } else {
        // other <= *this guarantees a whole second to borrow from.
        secs -= 1;
        // Adding the borrowed second before subtracting keeps the unsigned value from wrapping:
        // for 2.1 s - 0.3 s it is 1'100'000'000 - 300'000'000 = 800'000'000, with 1 second left.
        nanos = nanoseconds + nanos_per_second - other.nanoseconds;
    }
    return Duration{secs, nanos};
}

Duration Duration::saturating_mul(std::uint32_t k) const {
    // Below 1e9 * 2^32, so the product of the fraction always fits in 64 bits.
    const std::uint64_t total_nanos = std::uint64_t{nanoseconds} * k;
    // For 1.5 s times 3, the fraction totals 1'500'000'000 ns: carry 1, remainder 500'000'000, so
    // the result is 3 + 1 seconds and a half.
    const std::uint64_t carry = total_nanos / nanos_per_second;
    const auto nanos = static_cast<std::uint32_t>(total_nanos % nanos_per_second);
    std::uint64_t secs = 0;
    if (__builtin_mul_overflow(seconds, std::uint64_t{k}, &secs) ||
        __builtin_add_overflow(secs, carry, &secs)) {
        return max();
    }
    return Duration{secs, nanos};
}

namespace {

// Writes `whole`, then `fraction` as `digits` decimals without trailing zeros, then `unit`.
void write_scaled(std::ostream& out, std::uint64_t whole, std::uint32_t fraction, int digits,
                  std::string_view unit) {
    out << whole;
    if (fraction != 0) {
        std::string decimals(static_cast<std::size_t>(digits), '0');
        // Filling from the right keeps leading zeros: 50'000'000 with nine digits gives
        // "050000000", trimmed to "05".
        for (int i = digits - 1; i >= 0; --i) {
            decimals[static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        decimals.erase(decimals.find_last_not_of('0') + 1);
        out << '.' << decimals;
    }
    out << unit;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Duration& d) {
    constexpr std::uint32_t nanos_per_milli = 1'000'000;
    constexpr std::uint32_t nanos_per_micro = 1'000;
    if (d.seconds != 0) {
        write_scaled(out, d.seconds, d.nanoseconds, 9, "s");
    } else if (d.nanoseconds >= nanos_per_milli) {
        write_scaled(out, d.nanoseconds / nanos_per_milli, d.nanoseconds % nanos_per_milli, 6,
                     "ms");
    } else if (d.nanoseconds >= nanos_per_micro) {
        // The micro sign U+00B5, in UTF-8.
        write_scaled(out, d.nanoseconds / nanos_per_micro, d.nanoseconds % nanos_per_micro, 3,
                     "\xC2\xB5s");
    } else {
        write_scaled(out, d.nanoseconds, 0, 0, "ns");
    }
    return out;
}

std::string to_string(const Duration& d) {
    std::ostringstream out;
    out << d;
    return std::move(out).str();
}

}  // namespace quarrow
