// Run control: selection, order, the run loops, the run log and the exit status; and the
// report interface every formatter implements.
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
#include "quarrow/test/descriptor.hpp"

namespace quarrow::test {

// A handled test and what it printed.
struct TestOutput {
    TestDescriptor desc;
    std::string output;
};

// The run's counters and result lists. The run loop is its only writer; formatters only read.
struct RunState {
    std::unique_ptr<ByteSink> log;  // the run log, when --logfile is given
    std::vector<TestOutput> failures;
    std::vector<TestOutput> successes;
    std::vector<TestOutput> ignored_tests;
    std::vector<TestOutput> time_limit_failures;
    std::optional<Duration> exec_time;
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t filtered_out = 0;
    std::size_t measured = 0;
    bool show_output = false;

    std::size_t current_test_count() const { return passed + failed + ignored + measured; }
};

// The counts of a listing.
struct ListSummary {
    std::size_t tests = 0;
    std::size_t benchmarks = 0;
    std::size_t ignored = 0;
};

// What run_finish gives back: the I/O outcome and whether the run succeeded (no failed test).
struct FinishOutcome {
    IoStatus io;
    bool success = false;
};

// The report interface. The runner calls these from its main thread only, in the order of a
// listing (discovery_start, test_discovered..., discovery_finish) or of a run (run_start, then
// test_start / test_timeout / test_result per test, then run_finish). Arguments are only
// borrowed for the call: a formatter that keeps something must copy it.
class ReportFormatter {
  public:
    virtual ~ReportFormatter() = default;
    virtual IoStatus discovery_start() = 0;
    virtual IoStatus test_discovered(const TestDescriptor& desc, std::string_view kind) = 0;
    virtual IoStatus discovery_finish(const ListSummary& summary) = 0;
    virtual IoStatus run_start(std::size_t test_count,
                               std::optional<std::uint64_t> shuffle_seed) = 0;
    virtual IoStatus test_start(const TestDescriptor& desc) = 0;
    virtual IoStatus test_timeout(const TestDescriptor& desc) = 0;
    // `state` does not yet count this result.
    virtual IoStatus test_result(const TestDescriptor& desc, const TestVerdict& verdict,
                                 const std::optional<Duration>& exec_time,
                                 std::string_view captured, const RunState& state) = 0;
    virtual FinishOutcome run_finish(const RunState& state) = 0;
};

// Selection: filters, skip patterns, exclude_should_panic and the ignored mode, in registry order.
// The selected tests are copies: the registry itself is never changed.
std::vector<SelectedTest> select_tests(std::span<const TestDescriptor> registry,
                                       const RunOptions& options);

// Puts the selected tests in the run order of the seed.
void shuffle_tests(std::vector<SelectedTest>& tests, std::uint64_t seed);

// Sharding for distributed test engines: when TEST_TOTAL_SHARDS and TEST_SHARD_INDEX are set,
// only the selected tests whose position modulo the total equals the index run.
struct Shard {
    std::uint64_t total = 1;
    std::uint64_t index = 0;
};
namespace env {
inline constexpr std::string_view total_shards = "TEST_TOTAL_SHARDS";
inline constexpr std::string_view shard_index = "TEST_SHARD_INDEX";
inline constexpr std::string_view shard_status_file = "TEST_SHARD_STATUS_FILE";
}  // namespace env

// No shard when the variables are unset; an error message when they are invalid. Touches
// TEST_SHARD_STATUS_FILE when sharding applies.
std::variant<std::optional<Shard>, std::string> read_sharding(
    const EnvironmentLookup& environment = process_environment);

// Keeps the tests of the shard, renumbered in order.
void keep_shard(std::vector<SelectedTest>& tests, const Shard& shard);

// The effective number of worker threads: --test-threads, else QUARROW_TEST_THREADS (an invalid
// value is a runner failure), else the number of logical processors.
std::uint64_t effective_thread_count(const RunOptions& options,
                                     const EnvironmentLookup& environment = process_environment);

// The run-log line of a handled result, with its line end.
std::string run_log_line(const TestDescriptor& desc, const TestVerdict& verdict,
                         const std::optional<Duration>& exec_time);

namespace detail {
// Tests of the runner itself shorten the long-running warning period (60 seconds) through this.
void set_long_running_period(Duration period);
}  // namespace detail

}  // namespace quarrow::test
