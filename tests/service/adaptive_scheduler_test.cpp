/*
 * Drives the scheduler through lengthen and shorten calls and compares the interval after each.
 * Lengthening adds the backoff delay for the given attempt and stops at the maximum; shortening
 * takes off 30 seconds and stops at the minimum. Both return the new interval and store it, so
 * each call starts from the result of the last. The configuration is accepted as given, and
 * several cases start outside its bounds to show which bound each call applies.
 */
#include "scheduling/adaptive_scheduler.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarrow {
namespace {

Duration secs(std::uint64_t s) {
    return Duration::from_secs(s);
}

SchedulerConfig config_with(Duration interval, Duration min_interval, Duration max_interval) {
    return SchedulerConfig{interval, min_interval, max_interval,
                           BackoffPolicy{secs(15), secs(120), 3}};
}

const SchedulerConfig service_config = config_with(secs(300), secs(240), secs(900));

TEST(AdaptiveScheduler, StartsAtTheConfiguredInterval) {
    const AdaptiveScheduler scheduler(service_config);
    EXPECT_EQ(scheduler.config, service_config);
    EXPECT_EQ(scheduler.current_interval(), secs(300));
}

TEST(AdaptiveScheduler, ShortensByThirtySecondsDownToTheFloor) {
    AdaptiveScheduler scheduler(service_config);
    // Moves the start to 315 so that the steps don't land on the floor exactly: 285, 255, then 225
    // is raised to 240 and stays there.
    EXPECT_EQ(scheduler.lengthen(1), secs(315));
    for (std::uint64_t expected : {285, 255, 240, 240}) {
        EXPECT_EQ(scheduler.shorten(), secs(expected));
        EXPECT_EQ(scheduler.current_interval(), secs(expected));
    }
}

TEST(AdaptiveScheduler, LengthensByBackoffStepsUpToTheCeiling) {
    AdaptiveScheduler scheduler(service_config);
    std::uint32_t attempt = 0;
    // The steps are the backoff delays 15, 30 and 60, then 120 for each later attempt. From 885
    // the sum would be 1005, so the ceiling of 900 holds.
    for (std::uint64_t expected : {315, 345, 405, 525, 645, 765, 885, 900, 900}) {
        ++attempt;
        EXPECT_EQ(scheduler.lengthen(attempt), secs(expected)) << "attempt " << attempt;
        EXPECT_EQ(scheduler.current_interval(), secs(expected));
    }
}

TEST(AdaptiveScheduler, EachOperationClampsOnlyItsOwnSide) {
    enum class Step { Lengthen, Shorten };
    struct Case {
        const char* what;
        SchedulerConfig config;
        Step step;
        std::uint32_t attempt;
        Duration expected;
    };
    // Attempt 0 adds nothing, which leaves just the clamp to see: 1000 becomes 900. Shortening
    // 1000 gives 970, still above the ceiling, and 20 less 30 stops at zero before the floor of 5
    // raises it. With floor 500 above ceiling 100, each call ends on its own bound.
    const std::vector<Case> cases = {
        {"attempt 0 inside the bounds", service_config, Step::Lengthen, 0, secs(300)},
        {"attempt 0 above the ceiling", config_with(secs(1'000), secs(240), secs(900)),
         Step::Lengthen, 0, secs(900)},
        {"below the floor, not raised to it", config_with(secs(100), secs(240), secs(900)),
         Step::Lengthen, 1, secs(115)},
        {"above the ceiling, not lowered to it", config_with(secs(1'000), secs(240), secs(900)),
         Step::Shorten, 0, secs(970)},
        {"floor + 31 s", config_with(secs(271), secs(240), secs(900)), Step::Shorten, 0, secs(241)},
        {"floor + 30 s", config_with(secs(270), secs(240), secs(900)), Step::Shorten, 0, secs(240)},
        {"floor + 10 s", config_with(secs(250), secs(240), secs(900)), Step::Shorten, 0, secs(240)},
        {"below 30 s with no floor", config_with(secs(20), Duration::zero(), secs(900)),
         Step::Shorten, 0, Duration::zero()},
        {"below 30 s with a floor", config_with(secs(20), secs(5), secs(900)), Step::Shorten, 0,
         secs(5)},
        {"sum saturates", config_with(Duration::max(), secs(0), Duration::max()), Step::Lengthen, 1,
         Duration::max()},
        {"floor above ceiling, lengthen", config_with(secs(300), secs(500), secs(100)),
         Step::Lengthen, 0, secs(100)},
        {"floor above ceiling, shorten", config_with(secs(300), secs(500), secs(100)),
         Step::Shorten, 0, secs(500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AdaptiveScheduler scheduler(c.config);
        EXPECT_EQ(scheduler.current_interval(), c.config.interval);  // accepted unvalidated
        const Duration returned =
            c.step == Step::Lengthen ? scheduler.lengthen(c.attempt) : scheduler.shorten();
        EXPECT_EQ(returned, c.expected);
        EXPECT_EQ(scheduler.current_interval(), c.expected);
    }
}

}  // namespace
}  // namespace quarrow
