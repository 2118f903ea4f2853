/*
 * Checks instants stored as a signed 64-bit count of 100 ns ticks. Adding a duration first
 * converts it to whole ticks and then sums; either step can overflow, and both throw
 * std::overflow_error with the same text. elapsed_since goes the other way and returns an empty
 * optional when the other instant is later. The last test reads the real clock, so it needs a
 * plausible date on the machine.
 */
#include "scheduling/system_time.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarrow {
namespace {

constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();

TEST(SystemTime, AddsAndMeasuresWholeTicks) {
    const SystemTime t0 = SystemTime::unix_epoch() + Duration::from_secs(1'000);
    EXPECT_EQ(t0.elapsed_since(SystemTime::unix_epoch()), Duration::from_secs(1'000));
    // The fraction below one 100 ns tick is dropped by the addition.
    EXPECT_EQ((t0 + Duration{0, 199}).elapsed_since(t0), (Duration{0, 100}));
    EXPECT_EQ(t0.elapsed_since(t0), Duration::zero());
}

TEST(SystemTime, ElapsedSinceALaterInstantIsAbsent) {
    const SystemTime t0 = SystemTime::unix_epoch();
    EXPECT_EQ(t0.elapsed_since(t0 + Duration{0, 100}), std::nullopt);
    EXPECT_EQ(SystemTime{i64_min}.elapsed_since(SystemTime{i64_max}), std::nullopt);
}

TEST(SystemTime, ElapsedSpansTheWholeRange) {
    // 2^64 - 1 ticks: wider than any signed 64-bit difference.
    EXPECT_EQ(SystemTime{i64_max}.elapsed_since(SystemTime{i64_min}),
              (Duration{1'844'674'407'370, 955'161'500}));
}

TEST(SystemTime, AdditionOverflowStops) {
    struct Case {
        SystemTime start;
        Duration added;
        std::optional<std::int64_t> expected_ticks;  // nullopt: the addition must throw
    };
    // 99 ns is less than a tick and adds nothing, even at the maximum. {922'337'203'685,
    // 477'580'700} is exactly i64_max ticks, so from i64_min it ends at -1. 922'337'203'686 s is
    // too long to convert, although the sum from i64_min would have fitted.
    const std::vector<Case> cases = {
        {SystemTime{i64_max}, Duration{0, 99}, i64_max},
        {SystemTime{i64_max}, Duration{0, 100}, std::nullopt},
        {SystemTime{0}, Duration{922'337'203'685, 477'580'700}, i64_max},
        {SystemTime{i64_min}, Duration{922'337'203'685, 477'580'700}, -1},
        {SystemTime{i64_min}, Duration::from_secs(922'337'203'686), std::nullopt},  // conversion
        {SystemTime::unix_epoch(), Duration::from_secs(922'337'203'685), std::nullopt},  // sum
        {SystemTime{0}, Duration::max(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start.ticks) + " + " + to_string(c.added));
        // Cases with a tick count must add up and end here; the others go on to the check that the
        // addition throws.
        if (c.expected_ticks) {
            EXPECT_EQ((c.start + c.added).ticks, *c.expected_ticks);
            continue;
        }
        try {
            (void)(c.start + c.added);
            ADD_FAILURE() << "no overflow reported";
        } catch (const std::overflow_error& error) {
            EXPECT_STREQ(error.what(), "overflow when adding duration to instant");
        }
    }
}

TEST(SystemTime, NowIsOnTheUnixTimeline) {
    const std::optional<Duration> since_epoch =
        SystemTime::now().elapsed_since(SystemTime::unix_epoch());
    // Ends the test if the clock reads earlier than 1970, since the next lines dereference the
    // optional.
    ASSERT_TRUE(since_epoch.has_value());
    EXPECT_GT(*since_epoch, Duration::from_secs(1'577'836'800));  // 2020-01-01 00:00 UTC
    EXPECT_LT(*since_epoch, Duration::from_secs(7'258'118'400));  // 2200-01-01 00:00 UTC
}

}  // namespace
}  // namespace quarrow
