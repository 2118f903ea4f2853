// Run control: selection, order, sharding, the thread count and the run log. The run loops are
// in run_loop.hpp, the entry in entry.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command_line/command_line.hpp"
#include "execution/execution.hpp"
#include "internal/duration_format.hpp"
#include "internal/io.hpp"
#include "model/environment.hpp"
#include "model/report_formatter.hpp"
#include "model/run_options.hpp"
#include "model/test_result.hpp"
#include "quarrow/test/descriptor.hpp"

namespace quarrow::test {

// Selection: filters, skip patterns, exclude_should_panic and the ignored mode, in registry order.
// The selected tests are copies: the registry itself is never changed.
std::vector<SelectedTest> select_tests(std::span<const TestDescriptor> registry,
                                       const RunOptions& options);

// The message for a test name that the registry holds twice (the first such name, with the
// positions of its first two registrations); nothing when every name is unique.
std::optional<std::string> duplicate_name_error(std::span<const TestDescriptor> registry);

// Puts the selected tests in the run order of the seed.
void shuffle_tests(std::vector<SelectedTest>& tests, std::uint64_t seed);

// Sharding for distributed test engines: when TEST_TOTAL_SHARDS and TEST_SHARD_INDEX are set,
// only the selected tests whose position modulo the total equals the index run.
struct Shard {
    std::uint64_t total = 1;
    std::uint64_t index = 0;
};
// No shard when the variables are unset; an error message when they are invalid. Touches
// TEST_SHARD_STATUS_FILE when sharding applies: a file that cannot be created is an error too.
std::variant<std::optional<Shard>, std::string> read_sharding(
    const EnvironmentLookup& environment = process_environment);

// Keeps the tests of the shard, renumbered in order.
void keep_shard(std::vector<SelectedTest>& tests, const Shard& shard);

// The effective number of worker threads: --test-threads, else QUARROW_TEST_THREADS (an invalid
// value is a runner failure), else the number of logical processors.
std::uint64_t effective_thread_count(const RunOptions& options,
                                     const EnvironmentLookup& environment = process_environment);

// The hard time limit of every test in seconds, from QUARROW_TEST_TIMEOUT (a positive integer;
// any other value is a runner failure); none when it is unset.
std::optional<std::uint64_t> hard_time_limit(
    const EnvironmentLookup& environment = process_environment);

// The run-log line of a handled result, with its line end.
std::string run_log_line(const TestDescriptor& desc, const TestVerdict& verdict,
                         const std::optional<Duration>& exec_time);

}  // namespace quarrow::test
