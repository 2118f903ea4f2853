/*
 * Picks a test type's warn and critical levels: the configured pair for three types, and for
 * Unknown a fixed pair that no setting changes.
 */
#include <chrono>

#include "model/run_options.hpp"

namespace quarrow::test {

DurationLimits limits_for(const TimeLimits& limits, TestType type) {
    switch (type) {
        case TestType::Unit:
            return limits.unit;
        case TestType::Integration:
            return limits.integration;
        case TestType::Doc:
            return limits.doc;
        case TestType::Unknown:
            break;
    }
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

}  // namespace quarrow::test
