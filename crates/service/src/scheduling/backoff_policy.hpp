// The delay before a retry: doubling per attempt, held at a cap.
#pragma once

#include <cstdint>

#include "scheduling/duration.hpp"

namespace quarrow {

// delay(attempt) = min(base * 2^(attempt - 1), cap), and zero for attempt 0.
//
// Saturation points: the factor 2^(attempt - 1) saturates at 4'294'967'295 from attempt 33 on,
// so with an unbounded cap the delay stops growing there instead of doubling; base * factor
// saturates at Duration::max() before the cap is applied. A cap below the base is accepted and
// caps every attempt. `limit` is stored and copied only: no delay depends on it.
struct BackoffPolicy {
    Duration base;
    Duration cap;
    std::uint32_t limit = 0;

    Duration delay(std::uint32_t attempt) const;

    friend bool operator==(const BackoffPolicy&, const BackoffPolicy&) = default;
};

}  // namespace quarrow
