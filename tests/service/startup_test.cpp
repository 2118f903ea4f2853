/*
 * Follows a service runtime from construction through start-up by its state and read-outs.
 * mark_started sets the started flag and records a successful sync at the current time, which
 * moves the health report from starting to ok and the sync health from degraded to healthy. After
 * that the two can differ: an old success makes the sync health stale while the health report
 * stays ok. Events are counted before and after start-up alike, and a count past the maximum
 * throws.
 */
#include "runtime/startup.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace quarrow {
namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

TEST(ServiceRuntime, StartsWithItsStartupSettings) {
    const ServiceRuntime runtime;
    const SchedulerConfig expected_config{
        Duration::from_secs(300), Duration::from_secs(240), Duration::from_secs(900),
        BackoffPolicy{Duration::from_secs(15), Duration::from_secs(120), 3}};
    EXPECT_EQ(runtime.scheduler.config, expected_config);
    EXPECT_EQ(runtime.scheduler.current_interval(), Duration::from_secs(300));
    // 43'200 s is twelve hours.
    EXPECT_EQ(runtime.sync_status.stale_after, Duration::from_secs(43'200));
    EXPECT_EQ(runtime.sync_status.message, "sync has not run yet");
}

TEST(ServiceRuntime, ReadOutsBeforeAndAfterStartup) {
    ServiceRuntime runtime;
    EXPECT_FALSE(runtime.started);
    EXPECT_EQ(runtime.health_report().status, "starting");
    EXPECT_EQ(runtime.health_report().service, "quarrow-service");
    EXPECT_EQ(runtime.sync_health(), "degraded");
    EXPECT_EQ(runtime.event_count, 0u);

    runtime.mark_started();
    EXPECT_TRUE(runtime.started);
    EXPECT_TRUE(runtime.sync_status.last_success.has_value());
    EXPECT_EQ(runtime.health_report().status, "ok");
    EXPECT_EQ(runtime.health_report().service, "quarrow-service");
    EXPECT_EQ(runtime.sync_health(), "healthy");
}

TEST(ServiceRuntime, HealthReportIgnoresAStaleSync) {
    ServiceRuntime runtime;
    runtime.mark_started();
    runtime.sync_status.record_success(SystemTime::unix_epoch());  // decades ago
    EXPECT_EQ(runtime.sync_health(), "stale");
    EXPECT_EQ(runtime.health_report().status, "ok");

    runtime.mark_started();  // a new success now
    EXPECT_EQ(runtime.sync_health(), "healthy");
}

TEST(ServiceRuntime, BothCountersAddOneInEitherState) {
    ServiceRuntime runtime;
    runtime.count_event_alt();
    runtime.count_event();
    EXPECT_EQ(runtime.event_count, 2u);
    runtime.mark_started();
    runtime.count_event_alt();
    runtime.count_event();
    EXPECT_EQ(runtime.event_count, 4u);
}

TEST(ServiceRuntime, CountingPastTheMaximumStops) {
    // Runs the same check through a pointer to each of the two methods, with a fresh runtime each
    // time.
    for (auto count : {&ServiceRuntime::count_event, &ServiceRuntime::count_event_alt}) {
        ServiceRuntime runtime;
        // One below the maximum, so the first count succeeds and the second must throw.
        runtime.event_count = u64_max - 1;
        (runtime.*count)();
        EXPECT_EQ(runtime.event_count, u64_max);
        try {
            (runtime.*count)();
            ADD_FAILURE() << "no overflow reported";
        } catch (const std::overflow_error& error) {
            EXPECT_STREQ(error.what(), "attempt to add with overflow");
        }
        // The failed count must leave the value at the maximum, not wrapped to zero.
        EXPECT_EQ(runtime.event_count, u64_max);
    }
}

}  // namespace
}  // namespace quarrow
