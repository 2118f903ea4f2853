/*
 * Checks the policy that turns the last successful sync and a given instant into a status
 * snapshot. Before a success the health is degraded and a message says so; record_success makes it
 * healthy, clears the message and stores the instant. status_at then reports stale once more than
 * the threshold has passed, and otherwise the stored health. The instants are passed in, so the
 * results don't depend on the real clock.
 */
#include "sync_status/sync_status_policy.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace quarrow {
namespace {

constexpr Duration twelve_hours = Duration::from_secs(43'200);
const SystemTime t0 = SystemTime::unix_epoch() + Duration::from_secs(1'000);

TEST(SyncHealth, ValuesLabelsAndNames) {
    struct Case {
        SyncHealth health;
        int value;
        std::string label, name;
    };
    const std::vector<Case> cases = {
        {SyncHealth::Healthy, 0, "healthy", "Healthy"},
        {SyncHealth::Degraded, 1, "degraded", "Degraded"},
        {SyncHealth::Stale, 2, "stale", "Stale"},
    };
    for (const Case& c : cases) {
        std::ostringstream printed;
        printed << c.health;
        // The numbers are fixed as well as the texts, so reordering the enumerators fails here.
        EXPECT_EQ(static_cast<int>(c.health), c.value);
        EXPECT_EQ(label(c.health), c.label);
        EXPECT_EQ((SyncStatus{std::nullopt, std::nullopt, c.health}.label()), c.label);
        EXPECT_EQ(printed.str(), c.name);
    }
}

TEST(SyncStatusPolicy, WithoutASuccessIsDegradedAtEveryInstant) {
    const SyncStatusPolicy policy(twelve_hours);
    // Time arithmetic could overflow at the two extreme instants; without a success the answer
    // must not depend on the instant at all.
    for (SystemTime now : {SystemTime{std::numeric_limits<std::int64_t>::min()}, t0,
                           SystemTime{std::numeric_limits<std::int64_t>::max()}}) {
        SyncStatus status = policy.status_at(now);
        EXPECT_EQ(status.health, SyncHealth::Degraded);
        EXPECT_EQ(status.label(), "degraded");
        EXPECT_EQ(status.message, "sync has not run yet");
        EXPECT_EQ(status.last_success, std::nullopt);
        // Writes into the returned snapshot. Text shared with the policy would fail the message
        // check in the next round or after the loop.
        status.message->assign("changed by the caller");
    }
    // The snapshots owned copies of the text.
    EXPECT_EQ(policy.message, "sync has not run yet");
    EXPECT_EQ(policy.last_success, std::nullopt);
    EXPECT_EQ(policy.health, SyncHealth::Degraded);
    EXPECT_EQ(policy.stale_after, twelve_hours);
}

TEST(SyncStatusPolicy, IsStaleOnlyStrictlyAfterTheThreshold) {
    struct Case {
        Duration after_success;
        SyncHealth expected;
    };
    // The threshold itself still counts as healthy. One tick of SystemTime is 100 ns, so {43'200,
    // 100} is the first instant past it.
    const std::vector<Case> cases = {
        {Duration::from_secs(43'199), SyncHealth::Healthy},
        {Duration::from_secs(43'200), SyncHealth::Healthy},
        {Duration{43'200, 100}, SyncHealth::Stale},
        {Duration::from_secs(43'201), SyncHealth::Stale},
    };
    SyncStatusPolicy policy(twelve_hours);
    policy.record_success(t0);
    for (const Case& c : cases) {
        SCOPED_TRACE(to_string(c.after_success));
        const SyncStatus status = policy.status_at(t0 + c.after_success);
        EXPECT_EQ(status.health, c.expected);
        EXPECT_EQ(status.message, std::nullopt);
        EXPECT_EQ(status.last_success, t0);
    }
}

TEST(SyncStatusPolicy, RecordSuccessStoresTheInstantUnchanged) {
    SyncStatusPolicy policy(twelve_hours);
    policy.record_success(t0 + Duration::from_secs(50'000));
    policy.record_success(t0);  // earlier than the previous success
    EXPECT_EQ(policy.last_success, t0);
    EXPECT_EQ(policy.message, std::nullopt);
    EXPECT_EQ(policy.health, SyncHealth::Healthy);
    // Shows which instant was kept: from t0 the age is 43'201 s, one over the threshold, while the
    // replaced instant would still lie in the future.
    EXPECT_EQ(policy.status_at(t0 + Duration::from_secs(43'201)).health, SyncHealth::Stale);
}

TEST(SyncStatusPolicy, ClockMovedBackwardsReportsTheStoredHealth) {
    SyncStatusPolicy policy(twelve_hours);
    policy.record_success(t0 + Duration::from_secs(100'000));
    // The success lies 100'000 s after this instant, so there is no age to compare and the stored
    // health stands.
    EXPECT_EQ(policy.status_at(t0).health, SyncHealth::Healthy);
    EXPECT_EQ(policy.status_at(SystemTime{std::numeric_limits<std::int64_t>::min()}).health,
              SyncHealth::Healthy);
}

TEST(SyncStatusPolicy, QueriesLeaveThePolicyUnchanged) {
    SyncStatusPolicy policy(twelve_hours);
    policy.record_success(t0);
    // The stale result belongs to the snapshot alone; the next query, at 60 s, is healthy again.
    EXPECT_EQ(policy.status_at(t0 + Duration::from_secs(90'000)).health, SyncHealth::Stale);
    EXPECT_EQ(policy.status_at(t0 + Duration::from_secs(60)).health, SyncHealth::Healthy);
    EXPECT_EQ(policy.health, SyncHealth::Healthy);
    EXPECT_EQ(policy.last_success, t0);
}

}  // namespace
}  // namespace quarrow
