// The poll interval of the synchronisation loop, moved within bounds.
#pragma once

#include <cstdint>

#include "scheduling/backoff_policy.hpp"
#include "scheduling/duration.hpp"

namespace quarrow {

struct SchedulerConfig {
    Duration interval;      // in force when the scheduler is created
    Duration min_interval;  // floor applied by `shorten`
    Duration max_interval;  // ceiling applied by `lengthen`
    BackoffPolicy backoff;  // source of the lengthening step

    friend bool operator==(const SchedulerConfig&, const SchedulerConfig&) = default;
};

// Holds the current poll interval; it neither sleeps nor calls back.
//
// Saturation points: `lengthen` adds with saturation and then clamps to max_interval;
// `shorten` subtracts 30 s with saturation (to zero below 30 s) and then clamps to
// min_interval. Each clamps only on its own side, so a value outside the bounds is pulled in
// only by the operation that owns that bound. The configuration is not validated.
struct AdaptiveScheduler {
    static constexpr Duration shorten_step = Duration::from_secs(30);

    explicit AdaptiveScheduler(const SchedulerConfig& config);

    SchedulerConfig config;
    Duration current;

    Duration current_interval() const;
    // Adds the backoff delay of `attempt`; returns the new current interval.
    Duration lengthen(std::uint32_t attempt);
    // Takes off the fixed step; returns the new current interval.
    Duration shorten();
};

}  // namespace quarrow
