// The run loops, shared by the entry and the runner's own tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "run_control/run_control.hpp"

namespace quarrow::test {

// What the run loop keeps to itself: formatters see only the RunState.
struct RunLoopSettings {
    // The run log, when --logfile is given; borrowed for the loop, which alone writes to it.
    ByteSink* log = nullptr;
    // How long a test runs before the parallel loop warns that it is still running.
    Duration long_running_period = std::chrono::seconds(60);
    // The hard time limit of every test in seconds (QUARROW_TEST_TIMEOUT): a test still running
    // then is reported failed with its output so far, and the loop stops as under fail-fast.
    std::optional<std::uint64_t> hard_time_limit;
    // Where the loop takes completions from, shared with a TerminationWatch whose wake-up ends
    // the loop (the running tests reported failed with their output so far); the loop makes a
    // queue of its own when this is null.
    std::shared_ptr<CompletionQueue> queue;
    // Set by the loop when it stopped before every test had been handled for a reason other
    // than fail-fast: the hard time limit or a termination signal.
    bool* stopped_early = nullptr;
};

// The message of a test that exceeded the hard time limit.
std::string hard_time_limit_message(std::uint64_t seconds);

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
