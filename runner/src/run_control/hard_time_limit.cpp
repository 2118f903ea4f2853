/*
 * Reads the per-test time limit; an unset variable or one that is not valid UTF-8 means no limit.
 */
#include <string>

#include "execution/execution.hpp"
#include "internal/utf8.hpp"
#include "run_control/run_control.hpp"

namespace quarrow::test {

std::optional<std::uint64_t> hard_time_limit(const EnvironmentLookup& environment) {
    const std::optional<std::string> value = environment(env::test_timeout);
    if (!value || !is_valid_utf8(*value)) {
        return std::nullopt;
    }
    const auto number = parse_number(*value);
    // Null when the text did not parse; 0 parses but is refused too, so a returned limit is at
    // least 1.
    const auto* seconds = std::get_if<std::uint64_t>(&number);
    if (seconds == nullptr || *seconds == 0) {
        runner_failure(
            std::string(env::test_timeout) + " is `" + *value + "`, should be a positive integer.",
            QUARROW_HERE());
    }
    return *seconds;
}

}  // namespace quarrow::test
