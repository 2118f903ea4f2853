// The environment: the names of every variable the runner reads, the one hook through which it
// reads them, and the process environment behind that hook. No other file calls getenv.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarrow::test {

// The environment variables the runner reads. Each name is a literal, so `.data()` is
// terminated.
namespace env {
inline constexpr std::string_view experimental = "QUARROW_EXPERIMENTAL";
inline constexpr std::string_view no_capture = "QUARROW_TEST_NOCAPTURE";
inline constexpr std::string_view shuffle = "QUARROW_TEST_SHUFFLE";
inline constexpr std::string_view shuffle_seed = "QUARROW_TEST_SHUFFLE_SEED";
inline constexpr std::string_view time_unit = "QUARROW_TEST_TIME_UNIT";
inline constexpr std::string_view time_integration = "QUARROW_TEST_TIME_INTEGRATION";
inline constexpr std::string_view time_doc = "QUARROW_TEST_TIME_DOC";
inline constexpr std::string_view test_threads = "QUARROW_TEST_THREADS";
// The hard time limit of every test, in seconds.
inline constexpr std::string_view test_timeout = "QUARROW_TEST_TIMEOUT";
inline constexpr std::string_view min_stack = "QUARROW_MIN_STACK";
inline constexpr std::string_view backtrace = "QUARROW_BACKTRACE";
// Sharding for distributed test engines.
inline constexpr std::string_view total_shards = "TEST_TOTAL_SHARDS";
inline constexpr std::string_view shard_index = "TEST_SHARD_INDEX";
inline constexpr std::string_view shard_status_file = "TEST_SHARD_STATUS_FILE";
// The rest of a distributed test engine's protocol (Bazel's names): the JUnit document's file,
// a name filter, and a file that exists for as long as the run has not ended normally.
inline constexpr std::string_view xml_output_file = "XML_OUTPUT_FILE";
inline constexpr std::string_view test_engine_filter = "TESTBRIDGE_TEST_ONLY";
inline constexpr std::string_view premature_exit_file = "TEST_PREMATURE_EXIT_FILE";
// Report files written beside the console report.
inline constexpr std::string_view junit_file = "QUARROW_TEST_JUNIT_FILE";
inline constexpr std::string_view json_file = "QUARROW_TEST_JSON_FILE";
// The terminal type, for the colour capabilities.
inline constexpr std::string_view term = "TERM";
}  // namespace env

// Reads an environment variable: its raw bytes, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment.
std::optional<std::string> process_environment(std::string_view name);

// The raw value of a process environment variable, or nullptr when it is not set. It only reads
// the environment, which the runner never changes, and allocates nothing: safe in a signal
// handler. `name` must be terminated (every name in `env` is).
const char* process_variable(std::string_view name);

// The files a run writes its reports to besides the console, from the environment. A variable
// that is unset or empty names no file.
struct ReportFilePaths {
    std::optional<std::string> junit;            // QUARROW_TEST_JUNIT_FILE
    std::optional<std::string> json;             // QUARROW_TEST_JSON_FILE
    std::optional<std::string> test_engine_xml;  // XML_OUTPUT_FILE
};
ReportFilePaths read_report_file_paths(const EnvironmentLookup& environment);

// A variable naming a file or a filter: its value, or nothing when it is unset or empty.
std::optional<std::string> read_nonempty(const EnvironmentLookup& environment,
                                         std::string_view name);

// The value of the minimum-stack-size variable in the process environment, read on first use
// and kept for the rest of the process.
const std::optional<std::string>& process_min_stack();

}  // namespace quarrow::test
