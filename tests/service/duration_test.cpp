/*
 * Pins the arithmetic, order and printed text of a duration held as whole seconds and nanoseconds
 * below one second. The tables exercise carries and borrows between the two parts and the point
 * where the seconds run out of 64 bits. There, addition and multiplication give the maximum, and
 * subtraction below zero gives zero, so no operation wraps around.
 */
#include "scheduling/duration.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quarrow {
namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();

Duration secs(std::uint64_t s) {
    return Duration::from_secs(s);
}

TEST(Duration, NamedValues) {
    EXPECT_EQ(Duration::zero(), (Duration{0, 0}));
    EXPECT_EQ(Duration::max(), (Duration{u64_max, 999'999'999}));
    EXPECT_EQ(secs(315), (Duration{315, 0}));
}

TEST(Duration, SaturatingAddition) {
    struct Case {
        Duration left, right, expected;
    };
    // In the third case 600 and 500 million nanoseconds make 1.1 billion, so one second is carried
    // and 100 million remain, which just fits at u64_max seconds.
    const std::vector<Case> cases = {
        {secs(10), secs(5), secs(15)},
        {{1, 999'999'999}, {0, 1}, secs(2)},
        {{u64_max - 1, 600'000'000}, {0, 500'000'000}, {u64_max, 100'000'000}},
        {Duration::max(), {0, 1}, Duration::max()},
        {{u64_max, 500'000'000}, {0, 500'000'000}, Duration::max()},  // overflow by the carry
        {secs(u64_max), secs(1), Duration::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_string(c.left) + " + " + to_string(c.right));
        EXPECT_EQ(c.left.saturating_add(c.right), c.expected);
    }
}

TEST(Duration, SaturatingSubtraction) {
    struct Case {
        Duration left, right, expected;
    };
    // A larger right side gives zero even when it is larger by a single nanosecond, as in {30, 1}
    // less {30, 2}.
    const std::vector<Case> cases = {
        {{5, 200}, {2, 100}, {3, 100}},
        {secs(30), {29, 500'000'000}, {0, 500'000'000}},  // borrows a second
        {secs(30), secs(30), Duration::zero()},
        {secs(20), secs(30), Duration::zero()},
        {{30, 1}, {30, 2}, Duration::zero()},
        {Duration::zero(), Duration::max(), Duration::zero()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_string(c.left) + " - " + to_string(c.right));
        EXPECT_EQ(c.left.saturating_sub(c.right), c.expected);
    }
}

TEST(Duration, SaturatingMultiplication) {
    struct Case {
        Duration value;
        std::uint32_t factor;
        Duration expected;
    };
    // The nanosecond product needs more than 32 bits, and its whole seconds are carried. With
    // u64_max / 2 the seconds double to u64_max - 1 and the carry of 1 takes the last free place.
    // u64_max / 3 times 3 is exactly u64_max, so there a carry overflows.
    const std::vector<Case> cases = {
        {secs(10), u32_max, secs(42'949'672'950)},
        {{0, 500'000'000}, 3, {1, 500'000'000}},
        {{0, 999'999'999}, u32_max, {4'294'967'290, 705'032'705}},
        {{u64_max / 2, 999'999'999}, 2, {u64_max, 999'999'998}},  // fits only with the carry
        {{u64_max / 2 + 1, 0}, 2, Duration::max()},
        {{u64_max / 3, 0}, 3, {u64_max, 0}},
        {{u64_max / 3, 999'999'999}, 3, Duration::max()},  // overflow by the carry
        {Duration::max(), 2, Duration::max()},
        {Duration::max(), 0, Duration::zero()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_string(c.value) + " * " + std::to_string(c.factor));
        EXPECT_EQ(c.value.saturating_mul(c.factor), c.expected);
    }
}

TEST(Duration, OrdersBySecondsThenNanoseconds) {
    EXPECT_GT((Duration{30, 1}), secs(30));
    EXPECT_FALSE(secs(30) > secs(30));
    EXPECT_FALSE(secs(30) < secs(30));
    EXPECT_LT((Duration{29, 999'999'999}), secs(30));
    EXPECT_GT(secs(1), (Duration{0, 999'999'999}));
    EXPECT_NE((Duration{30, 1}), secs(30));
}

TEST(Duration, PrintedForm) {
    struct Case {
        Duration value;
        std::string text;
    };
    // The unit is the largest one whose whole part isn't zero, and zero itself prints in
    // nanoseconds. The fraction keeps its leading zeros and drops the trailing ones, so {2, 100}
    // gives 2.0000001s.
    const std::vector<Case> cases = {
        {secs(315), "315s"},
        {{1, 500'000'000}, "1.5s"},
        {{1, 1}, "1.000000001s"},
        {{2, 100}, "2.0000001s"},
        {Duration::max(), "18446744073709551615.999999999s"},
        {{0, 250'000'000}, "250ms"},
        {{0, 1'234'567}, "1.234567ms"},
        {{0, 1'000'000}, "1ms"},
        {{0, 999'999}, "999.999\u00b5s"},
        {{0, 1'500}, "1.5\u00b5s"},
        {{0, 1'000}, "1\u00b5s"},
        {{0, 999}, "999ns"},
        {{0, 12}, "12ns"},
        {Duration::zero(), "0ns"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_string(c.value), c.text);
    }
}

}  // namespace
}  // namespace quarrow
