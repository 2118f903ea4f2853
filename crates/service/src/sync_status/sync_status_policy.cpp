/*
 * Keeps the state left by the last success and works out staleness only when asked. A snapshot
 * starts as a copy of the stored state, and only the copy's health is overridden, so queries may
 * come in any order of instants. Both text forms of a health value come from one switch.
 */
#include "sync_status/sync_status_policy.hpp"

namespace quarrow {

namespace {

struct HealthNames {
    std::string_view label;
    std::string_view name;
};

constexpr HealthNames names_of(SyncHealth health) {
    switch (health) {
        case SyncHealth::Healthy:
            return {"healthy", "Healthy"};
        case SyncHealth::Degraded:
            return {"degraded", "Degraded"};
        case SyncHealth::Stale:
            return {"stale", "Stale"};
    }
    // Only a value cast from outside the enumeration reaches here.
    return {"unknown", "Unknown"};
}

}  // namespace

std::string_view label(SyncHealth health) {
    return names_of(health).label;
}

std::ostream& operator<<(std::ostream& out, SyncHealth health) {
    return out << names_of(health).name;
}

std::string_view SyncStatus::label() const {
    // The qualifier is required: a plain label here would find this member, which takes no
    // argument.
    return quarrow::label(health);
}

SyncStatusPolicy::SyncStatusPolicy(Duration stale_after)
    : message("sync has not run yet"), health(SyncHealth::Degraded), stale_after(stale_after) {}

void SyncStatusPolicy::record_success(SystemTime at) {
    last_success = at;
    message.reset();
    health = SyncHealth::Healthy;
}

SyncStatus SyncStatusPolicy::status_at(SystemTime now) const {
    SyncStatus status{message, last_success, health};
    if (last_success) {
        const Duration elapsed = now.elapsed_since(*last_success).value_or(Duration::zero());
        // With a limit of 43'200 s, exactly 43'200 s elapsed keeps the stored health, while 43'201
        // s gives Stale.
        if (elapsed > stale_after) {
            status.health = SyncHealth::Stale;
        }
    }
    return status;
}

}  // namespace quarrow
