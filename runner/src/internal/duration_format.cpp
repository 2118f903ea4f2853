/*
 * Conversion from milliseconds to a duration, and from a duration to text in seconds. Each
 * formatter goes through to_seconds and then fixed, differing only in precision and suffix, so a
 * negative duration prints as zero.
 */
#include "internal/duration_format.hpp"

#include <charconv>

namespace quarrow::test {

Duration from_millis(std::uint64_t ms) {
    // Beyond this many milliseconds the nanosecond count no longer fits.
    constexpr auto max_millis = static_cast<std::uint64_t>(Duration::max().count() / 1000000);
    // The limit is 9223372036854 ms; checking it first keeps the sum below from overflowing the
    // signed nanosecond count.
    if (ms > max_millis) {
        return Duration::max();
    }
    return std::chrono::seconds(ms / 1000) + std::chrono::nanoseconds((ms % 1000) * 1000000);
}

double to_seconds(Duration d) {
    const auto count = static_cast<std::uint64_t>(d.count() < 0 ? 0 : d.count());
    const std::uint64_t whole_seconds = count / 1000000000;
    // Splitting first keeps the whole seconds exact in a double: 1500000000 ns gives 1 + 0.5.
    return static_cast<double>(whole_seconds) + static_cast<double>(count % 1000000000) / 1e9;
}

namespace {

std::string fixed(double value, int precision) {
    char buffer[400];
    auto [end, ec] = precision < 0 ? std::to_chars(buffer, buffer + sizeof buffer, value,
                                                   std::chars_format::fixed)
                                   : std::to_chars(buffer, buffer + sizeof buffer, value,
                                                   std::chars_format::fixed, precision);
    // to_chars writes no terminating null, so `end` bounds the text.
    return ec == std::errc{} ? std::string(buffer, end) : std::string("0");
}

}  // namespace

std::string format_test_time(Duration d) {
    return fixed(to_seconds(d), 3) + "s";
}

std::string format_run_time(Duration d) {
    return fixed(to_seconds(d), 2) + "s";
}

std::string format_seconds_shortest(Duration d) {
    return fixed(to_seconds(d), -1);
}

}  // namespace quarrow::test
