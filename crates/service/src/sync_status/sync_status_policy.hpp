// How healthy synchronisation is, judged from its last success.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "scheduling/duration.hpp"
#include "scheduling/system_time.hpp"

namespace quarrow {

enum class SyncHealth : std::uint8_t { Healthy = 0, Degraded = 1, Stale = 2 };

// "healthy", "degraded" or "stale"; static text.
std::string_view label(SyncHealth health);
// The enumerator's name: "Healthy", "Degraded" or "Stale".
std::ostream& operator<<(std::ostream& out, SyncHealth health);

// A snapshot of the policy at one instant; it owns its copy of the message.
struct SyncStatus {
    std::optional<std::string> message;
    std::optional<SystemTime> last_success;
    SyncHealth health = SyncHealth::Degraded;

    std::string_view label() const;
};

// Remembers the last successful sync. A success is stale once strictly more than `stale_after`
// has elapsed since it.
//
// Saturation points: an instant before the last success (the clock moved backwards) counts as
// zero elapsed, so it reports the stored health and never Stale. Without any success the policy
// reports Degraded at every instant. The stored health is never Stale: staleness exists only in
// the snapshots of `status_at`.
struct SyncStatusPolicy {
    explicit SyncStatusPolicy(Duration stale_after);

    std::optional<std::string> message;
    std::optional<SystemTime> last_success;
    SyncHealth health;
    Duration stale_after;

    // Stores `at` unchanged (even if earlier than a previous success), drops the message and
    // makes the stored health Healthy.
    void record_success(SystemTime at);
    // The health in force at `now`. Reads the policy only.
    SyncStatus status_at(SystemTime now) const;
};

}  // namespace quarrow
