// The run loops, shared by the entry and the runner's own tests.
#pragma once

#include <chrono>

#include "run_control/run_control.hpp"

namespace quarrow::test {

// What the run loop keeps to itself: formatters see only the RunState.
struct RunLoopSettings {
    // The run log, when --logfile is given; borrowed for the loop, which alone writes to it.
    ByteSink* log = nullptr;
    // How long a test runs before the parallel loop warns that it is still running.
    Duration long_running_period = std::chrono::seconds(60);
};

// Writes the run-log line, reports the result and counts it.
IoStatus handle_result(TestCompletion& completion, ReportFormatter& formatter, RunState& state,
                       const RunLoopSettings& settings);

// One test at a time, in order.
IoStatus run_sequential(const std::vector<SelectedTest>& tests, const RunOptions& options,
                        ReportFormatter& formatter, RunState& state,
                        const RunLoopSettings& settings = {});

// Up to `thread_count` tests at once; results in completion order; long-running warnings.
IoStatus run_parallel(const std::vector<SelectedTest>& tests, std::uint64_t thread_count,
                      const RunOptions& options, ReportFormatter& formatter, RunState& state,
                      const RunLoopSettings& settings = {});

}  // namespace quarrow::test
