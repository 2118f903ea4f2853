// The run loops, shared by the entry and the runner's own tests.
#pragma once

#include "run_control/run_control.hpp"

namespace quarrow::test {

// Writes the run-log line, reports the result and counts it.
IoStatus handle_result(TestCompletion& completion, ReportFormatter& formatter, RunState& state);

// One test at a time, in order.
IoStatus run_sequential(const std::vector<SelectedTest>& tests, const RunOptions& options,
                        ReportFormatter& formatter, RunState& state);

// Up to `thread_count` tests at once; results in completion order; long-running warnings.
IoStatus run_parallel(const std::vector<SelectedTest>& tests, std::uint64_t thread_count,
                      const RunOptions& options, ReportFormatter& formatter, RunState& state);

}  // namespace quarrow::test
