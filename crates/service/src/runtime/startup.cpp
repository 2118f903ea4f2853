/*
 * Builds the service's state from fixed settings and derives its read-outs on demand. mark_started
 * sets the flag that health_report reads and records the success that sync_health later judges
 * against the current time. Counting events affects neither read-out.
 */
#include "runtime/startup.hpp"

#include <limits>
#include <stdexcept>

namespace quarrow {

namespace {

// The throw is reached only on overflow, so a product that fits remains a constant expression: 12
// * 60 * 60 gives 43,200.
constexpr std::uint64_t checked_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        throw std::overflow_error("attempt to multiply with overflow");
    }
    return product;
}

// Evaluated at compile time: an overflow here would fail the build.
constexpr std::uint64_t stale_after_seconds = checked_mul(checked_mul(12, 60), 60);

SchedulerConfig startup_scheduler_config() {
    return SchedulerConfig{
        .interval = Duration::from_secs(300),
        .min_interval = Duration::from_secs(240),
        .max_interval = Duration::from_secs(900),
        .backoff =
            BackoffPolicy{
                .base = Duration::from_secs(15), .cap = Duration::from_secs(120), .limit = 3},
    };
}

// Tests before adding, because unsigned arithmetic would wrap to 0 without any error.
void increment(std::uint64_t& count) {
    if (count == std::numeric_limits<std::uint64_t>::max()) {
        throw std::overflow_error("attempt to add with overflow");
    }
    ++count;
}

}  // namespace

ServiceRuntime::ServiceRuntime()
    : sync_status(Duration::from_secs(stale_after_seconds)),
      scheduler(startup_scheduler_config()) {}

HealthReport ServiceRuntime::health_report() const {
    return HealthReport{.status = started ? "ok" : "starting", .service = "quarrow-service"};
}

void ServiceRuntime::mark_started() {
    started = true;
    sync_status.record_success(SystemTime::now());
}

// Computed afresh on each call, so the label can change merely because time has passed.
std::string_view ServiceRuntime::sync_health() const {
    return label(sync_status.status_at(SystemTime::now()).health);
}

void ServiceRuntime::count_event() {
    increment(event_count);
}

void ServiceRuntime::count_event_alt() {
    increment(event_count);
}

}  // namespace quarrow
