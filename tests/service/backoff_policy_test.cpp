/*
 * Compares the delay for an attempt number with fixed results from a table. Attempt 0 gives zero,
 * attempt 1 the base, and further attempts double the factor until it saturates; the product is
 * then cut to the cap. The second test shows that the delay depends on base, cap and attempt but
 * not on limit.
 */
#include "scheduling/backoff_policy.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quarrow {
namespace {

constexpr std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();

Duration secs(std::uint64_t s) {
    return Duration::from_secs(s);
}

TEST(BackoffPolicy, DelayDoublesAndIsHeldAtTheCap) {
    struct Case {
        BackoffPolicy policy;
        std::uint32_t attempt;
        Duration expected;
    };
    const BackoffPolicy short_cap{secs(10), secs(30), 5};
    const BackoffPolicy scheduler{secs(15), secs(120), 3};
    // With a base of one nanosecond and the largest possible cap, the delay in nanoseconds is the
    // factor itself: attempt 32 gives 2^31, or 2.147483648 s.
    const BackoffPolicy nanosecond_unbounded{Duration{0, 1}, Duration::max(), 0};
    // 2^40 seconds times a factor of 2^32 - 1 doesn't fit in 64 bits of seconds, so attempt 100
    // reaches the saturated product.
    const BackoffPolicy huge_base{secs(std::uint64_t{1} << 40), secs(3'600), 0};
    const std::vector<Case> cases = {
        {short_cap, 1, secs(10)},
        {short_cap, 2, secs(20)},
        {short_cap, 3, secs(30)},
        {short_cap, 4, secs(30)},
        {scheduler, 1, secs(15)},
        {scheduler, 2, secs(30)},
        {scheduler, 3, secs(60)},
        {scheduler, 4, secs(120)},
        {scheduler, 5, secs(120)},
        {BackoffPolicy{Duration::max(), Duration::max(), 9}, 0, Duration::zero()},
        {BackoffPolicy{secs(10), secs(5), 5}, 1, secs(5)},  // a cap below the base
        // The factor grows to 2^31 and then stays at 2^32 - 1 from attempt 33 on.
        {nanosecond_unbounded, 32, Duration{2, 147'483'648}},
        {nanosecond_unbounded, 33, Duration{4, 294'967'295}},
        {nanosecond_unbounded, 34, Duration{4, 294'967'295}},
        {nanosecond_unbounded, u32_max, Duration{4, 294'967'295}},
        // The product saturates first and is then cut to the cap.
        {huge_base, 100, secs(3'600)},
        {BackoffPolicy{secs(std::uint64_t{1} << 40), Duration::max(), 0}, 100, Duration::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("base " + to_string(c.policy.base) + ", cap " + to_string(c.policy.cap) +
                     ", attempt " + std::to_string(c.attempt));
        EXPECT_EQ(c.policy.delay(c.attempt), c.expected);
    }
}

TEST(BackoffPolicy, LimitHasNoEffect) {
    // The attempts lie on both sides of the smaller limits: with limit 3, attempt 4 must still
    // give 120 s, as it does with limit 0.
    const std::vector<std::uint32_t> attempts = {0, 1, 2, 3, 4, 5, 6, 33, u32_max};
    const std::vector<std::uint32_t> limits = {1, 3, 5, u32_max};
    const BackoffPolicy reference{secs(15), secs(120), 0};
    for (std::uint32_t limit : limits) {
        BackoffPolicy policy = reference;
        policy.limit = limit;
        for (std::uint32_t attempt : attempts) {
            SCOPED_TRACE("limit " + std::to_string(limit) + ", attempt " + std::to_string(attempt));
            EXPECT_EQ(policy.delay(attempt), reference.delay(attempt));
        }
    }
}

}  // namespace
}  // namespace quarrow
