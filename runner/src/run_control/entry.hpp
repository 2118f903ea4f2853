// The entry as the runner's own tests reach it: the public entry with the settings that a real
// run takes from the process.
#pragma once

#include <chrono>
#include <span>
#include <string>

#include "internal/duration_format.hpp"
#include "model/environment.hpp"
#include "quarrow/test/descriptor.hpp"

namespace quarrow::test {

struct EntrySettings {
    // Every variable the run reads after the start goes through this.
    EnvironmentLookup environment = process_environment;
    // How long a test runs before a parallel run warns that it is still running.
    Duration long_running_period = std::chrono::seconds(60);
};

namespace detail {
// As run_registered_tests, with the settings given.
void run_registered_tests_with(std::span<const TestDescriptor> registry,
                               std::span<const std::string> arguments,
                               const EntrySettings& settings);
}  // namespace detail

}  // namespace quarrow::test
