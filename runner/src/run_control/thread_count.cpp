/*
 * Picks the number of test threads from the first source that gives one: the option, then the
 * environment variable, then the count of online processors.
 */
#include <unistd.h>

#include <string>

#include "execution/execution.hpp"
#include "internal/utf8.hpp"
#include "run_control/run_control.hpp"

namespace quarrow::test {

std::uint64_t effective_thread_count(const RunOptions& options,
                                     const EnvironmentLookup& environment) {
    if (options.test_threads) {
        return *options.test_threads;
    }
    // A value that is not valid UTF-8 is passed over like an unset variable; valid text that is no
    // positive number ends in runner_failure.
    if (const auto value = environment(env::test_threads); value && is_valid_utf8(*value)) {
        const auto number = parse_number(*value);
        const auto* count = std::get_if<std::uint64_t>(&number);
        if (count == nullptr || *count == 0) {
            runner_failure(std::string(env::test_threads) + " is `" + *value +
                               "`, should be a positive integer.",
                           QUARROW_HERE());
        }
        return *count;
    }
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    return processors > 0 ? static_cast<std::uint64_t>(processors) : 1;
}

}  // namespace quarrow::test
