// Time values, the backoff policy and the adaptive scheduler.
#pragma once

#include "scheduling/adaptive_scheduler.hpp"
#include "scheduling/backoff_policy.hpp"
#include "scheduling/duration.hpp"
#include "scheduling/system_time.hpp"
