/*
 * Moves the poll interval by saturating steps, each held to one bound.
 */
#include "scheduling/adaptive_scheduler.hpp"

namespace quarrow {

AdaptiveScheduler::AdaptiveScheduler(const SchedulerConfig& config)
    : config(config), current(config.interval) {}

Duration AdaptiveScheduler::current_interval() const {
    return current;
}

// With a 900 s ceiling, 890 s plus a 15 s delay gives 900 s, not 905.
Duration AdaptiveScheduler::lengthen(std::uint32_t attempt) {
    const Duration sum = current.saturating_add(config.backoff.delay(attempt));
    current = sum > config.max_interval ? config.max_interval : sum;
    return current;
}

// With a 240 s floor, 300 s goes to 270, then 240, and stays there.
Duration AdaptiveScheduler::shorten() {
    const Duration difference = current.saturating_sub(shorten_step);
    current = difference < config.min_interval ? config.min_interval : difference;
    return current;
}

}  // namespace quarrow
