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
inline constexpr std::string_view min_stack = "QUARROW_MIN_STACK";
inline constexpr std::string_view backtrace = "QUARROW_BACKTRACE";
// Sharding for distributed test engines.
inline constexpr std::string_view total_shards = "TEST_TOTAL_SHARDS";
inline constexpr std::string_view shard_index = "TEST_SHARD_INDEX";
inline constexpr std::string_view shard_status_file = "TEST_SHARD_STATUS_FILE";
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

// The value of the minimum-stack-size variable in the process environment, read on first use
// and kept for the rest of the process.
const std::optional<std::string>& process_min_stack();

}  // namespace quarrow::test
