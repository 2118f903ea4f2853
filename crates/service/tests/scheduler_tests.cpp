// The scheduler test executable: the backoff schedule, the stale threshold, and the scheduler's
// interval steps together with the runtime's read-outs.
#include <quarrow/test.hpp>

#include "runtime/startup.hpp"
#include "scheduling.hpp"
#include "sync_status/sync_status_policy.hpp"

QUARROW_TEST(scheduler_backoff_grows_delay_with_caps) {
    using quarrow::BackoffPolicy;
    using quarrow::Duration;

    const BackoffPolicy policy{Duration::from_secs(10), Duration::from_secs(30), 5};

    QUARROW_ASSERT_EQ(policy.delay(1), Duration::from_secs(10));
    QUARROW_ASSERT_EQ(policy.delay(2), Duration::from_secs(20));
    QUARROW_ASSERT_EQ(policy.delay(3), Duration::from_secs(30));
    QUARROW_ASSERT_EQ(policy.delay(4), Duration::from_secs(30));
}

// Explicit instants only: the answer does not depend on the time of day.
QUARROW_TEST(sync_status_policy_only_marks_stale_after_12_hours) {
    using namespace quarrow;
    const SystemTime t0 = SystemTime::unix_epoch() + Duration::from_secs(1000);
    SyncStatusPolicy policy{Duration::from_secs(43200)};
    policy.record_success(t0);
    const SyncStatus before = policy.status_at(t0 + Duration::from_secs(43199));
    QUARROW_ASSERT_EQ(before.health, SyncHealth::Healthy);

    const SyncStatus after = policy.status_at(t0 + Duration::from_secs(43201));
    QUARROW_ASSERT_EQ(after.health, SyncHealth::Stale);
}

// Only the runtime steps read the real clock.
QUARROW_TEST(scheduler_tests_adapts_interval_and_runtime_exposes_sync_health) {
    using namespace quarrow;
    const SchedulerConfig config{
        .interval = Duration::from_secs(300),
        .min_interval = Duration::from_secs(240),
        .max_interval = Duration::from_secs(900),
        .backoff = BackoffPolicy{Duration::from_secs(15), Duration::from_secs(120), 3},
    };
    AdaptiveScheduler scheduler{config};

    // The values read back are checked, not the ones the adjustments return.
    QUARROW_ASSERT_EQ(scheduler.current_interval(), Duration::from_secs(300));
    scheduler.lengthen(1);
    QUARROW_ASSERT_EQ(scheduler.current_interval(), Duration::from_secs(315));
    scheduler.shorten();
    QUARROW_ASSERT_EQ(scheduler.current_interval(), Duration::from_secs(285));

    ServiceRuntime runtime;
    QUARROW_ASSERT_EQ(runtime.health_report().status, "starting");
    runtime.mark_started();
    QUARROW_ASSERT_EQ(runtime.sync_health(), "healthy");
    runtime.count_event_alt();
    runtime.count_event();
    QUARROW_ASSERT_EQ(runtime.event_count, 2u);
}

int main(int argc, char** argv) {
    quarrow::test::run_registered_tests(quarrow::test::registered_tests(), argc, argv);
}
