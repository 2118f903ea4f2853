// The report interface every formatter implements, and the plain records it is handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "internal/duration_format.hpp"
#include "internal/io_status.hpp"
#include "model/test_result.hpp"
#include "quarrow/test/descriptor.hpp"

namespace quarrow::test {

// The run's counters and result lists: what formatters may read. The run loop is its only
// writer. The run log is not part of it: it belongs to the run loop alone.
struct RunState {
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
// test_start / test_timeout / test_result per test, then run_finish). Every operation returns
// the first I/O error it met; after an error the runner makes no further call.
class ReportFormatter {
  public:
    virtual ~ReportFormatter() = default;

    // The listing begins.
    virtual IoStatus discovery_start() = 0;
    // One listed test. `desc` and `kind` are borrowed for the call: copy what is kept.
    virtual IoStatus test_discovered(const TestDescriptor& desc, std::string_view kind) = 0;
    // The listing ends. `summary` is borrowed for the call.
    virtual IoStatus discovery_finish(const ListSummary& summary) = 0;

    // The run begins with `test_count` tests, in the order of `shuffle_seed` when there is one.
    virtual IoStatus run_start(std::size_t test_count,
                               std::optional<std::uint64_t> shuffle_seed) = 0;
    // A test starts. `desc` lives until the run ends, but is only promised for the call: copy
    // what is kept.
    virtual IoStatus test_start(const TestDescriptor& desc) = 0;
    // A test has been running for longer than the warning period. `desc` as for test_start.
    virtual IoStatus test_timeout(const TestDescriptor& desc) = 0;
    // A test's result. Every argument is borrowed for the call: copy what is kept. `state` does
    // not yet count this result.
    virtual IoStatus test_result(const TestDescriptor& desc, const TestVerdict& verdict,
                                 const std::optional<Duration>& exec_time,
                                 std::string_view captured, const RunState& state) = 0;
    // The run ends. `state` is borrowed for the call and counts every result.
    virtual FinishOutcome run_finish(const RunState& state) = 0;
};

}  // namespace quarrow::test
