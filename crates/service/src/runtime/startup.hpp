// The object the service builds at start-up, with its read-outs.
#pragma once

#include <cstdint>
#include <string_view>

#include "scheduling/adaptive_scheduler.hpp"
#include "sync_status/sync_status_policy.hpp"

namespace quarrow {

// Both texts are static.
struct HealthReport {
    std::string_view status;   // "starting" until start-up completes, then "ok"
    std::string_view service;  // always "quarrow-service"
};

// Owns the service's sync status policy (12-hour stale threshold) and its scheduler
// (300 s within 240..900 s, backoff 15 s capped at 120 s, limit 3).
//
// Saturation points: none; the event count is the one checked increment. Counting past
// UINT64_MAX throws std::overflow_error("attempt to add with overflow") and leaves the count
// at its maximum.
struct ServiceRuntime {
    ServiceRuntime();

    SyncStatusPolicy sync_status;
    AdaptiveScheduler scheduler;
    std::uint64_t event_count = 0;
    bool started = false;

    // Depends on `started` only, never on sync health.
    HealthReport health_report() const;
    // Completes start-up and records a successful sync now. May be called again.
    void mark_started();
    // The label of the sync health now: "healthy", "degraded" or "stale"; static text.
    std::string_view sync_health() const;
    // Both add one to `event_count`.
    void count_event();
    void count_event_alt();
};

}  // namespace quarrow
