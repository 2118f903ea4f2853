/*
 * Computes each delay from the attempt number alone, relying on Duration's saturating product for
 * large bases.
 */
#include "scheduling/backoff_policy.hpp"

#include <limits>

namespace quarrow {

Duration BackoffPolicy::delay(std::uint32_t attempt) const {
    if (attempt == 0) {
        return Duration::zero();
    }
    const std::uint32_t exponent = attempt - 1;
    // Shifting a 32-bit value by 32 or more is undefined, so attempt 33 takes the largest factor.
    const std::uint32_t factor =
        exponent < 32 ? std::uint32_t{1} << exponent : std::numeric_limits<std::uint32_t>::max();
    const Duration raw = base.saturating_mul(factor);
    return raw > cap ? cap : raw;
}

}  // namespace quarrow
