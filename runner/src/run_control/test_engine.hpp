// The parts of a distributed test engine's protocol (Bazel's) that are not reports or sharding:
// its name filter and its premature-exit file.
#pragma once

#include <optional>
#include <string>

#include "model/environment.hpp"
#include "model/run_options.hpp"

namespace quarrow::test {

// TESTBRIDGE_TEST_ONLY (what `bazel test --test_filter=...` sets), when set and not empty, is one
// more name filter, as if it were given as a free argument after the others.
void add_test_engine_filter(RunOptions& options, const EnvironmentLookup& environment);

// TEST_PREMATURE_EXIT_FILE, when set and not empty: the file exists from the start of a listing or
// run until its normal end, so that the engine tells a process that ended early (a test that
// called std::exit, a crash) from one that finished.
class PrematureExitMarker {
  public:
    PrematureExitMarker() = default;
    PrematureExitMarker(const PrematureExitMarker&) = delete;
    PrematureExitMarker& operator=(const PrematureExitMarker&) = delete;

    // Creates the file; an error message when it cannot be created.
    std::optional<std::string> create(const EnvironmentLookup& environment);
    // The normal end: removes the file, if one was created.
    void remove();

  private:
    std::optional<std::string> path_;
};

}  // namespace quarrow::test
