// Running the fault fixture, and the pieces of its expected output that several tests share.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"

namespace quarrow::testing {

// Tests the fixture registers: the thousand many_ tests, env_passes, env_prints_and_fails and
// crash_frees_twice.
inline constexpr std::size_t kFixtureTests = 1003;

ProcessResult run_fault_fixture(std::vector<std::string> args, ProcessOptions options = {});

// Options with the experimental-features switch set, as -Z unstable-options needs.
ProcessOptions experimental();

// normalize() of support/golden.hpp, and also "panicked at {path}:{line}:{col}:" ->
// "panicked at {location}:", for reports whose location is the runner's own source.
std::string normalize_all(const std::string& text);

// The report of a sequential pretty run in which every named test passed.
std::string passing_report(const std::vector<std::string>& names, std::size_t filtered_out,
                           const std::string& header_suffix = "");

// The note that follows the first failure report of a process without stack traces.
inline constexpr char kBacktraceNote[] =
    "note: run with `QUARROW_BACKTRACE=1` environment variable to display a backtrace\n";

}  // namespace quarrow::testing
