// Feeds arbitrary argument lists and environments to the command-line parser.
//
// Input: fields separated by NUL bytes. The first field is the environment, one "K=VALUE" per
// line, K a letter naming a variable (x experimental switch, n no-capture, s shuffle, d shuffle
// seed, u/i/o unit/integration/doc thresholds). The remaining fields are the arguments, program
// name first. Seed and threshold values that would end the process are left out of the
// environment, so that every input comes back with an outcome.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "command_line/command_line.hpp"
#include "internal/utf8.hpp"

namespace {

using namespace quarrow::test;

// Values that are not valid text count as unset, so they are safe too.
bool is_safe_seed(std::string_view text) {
    return !is_valid_utf8(text) || std::holds_alternative<std::uint64_t>(parse_number(text));
}

// "WARN,CRITICAL" with warn <= critical, or not valid text.
bool is_safe_threshold(std::string_view text) {
    if (!is_valid_utf8(text)) {
        return true;
    }
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return false;
    }
    const auto warn = parse_number(text.substr(0, comma));
    const auto critical = parse_number(text.substr(comma + 1));
    return std::holds_alternative<std::uint64_t>(warn) &&
           std::holds_alternative<std::uint64_t>(critical) &&
           std::get<std::uint64_t>(warn) <= std::get<std::uint64_t>(critical);
}

std::map<std::string, std::string> read_environment(std::string_view block) {
    std::map<std::string, std::string> values;
    while (!block.empty()) {
        const std::size_t end = block.find('\n');
        const std::string_view line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 1);
        if (line.size() < 2 || line[1] != '=') {
            continue;
        }
        const std::string_view value = line.substr(2);
        std::string_view name;
        switch (line[0]) {
            case 'x':
                name = env::experimental;
                break;
            case 'n':
                name = env::no_capture;
                break;
            case 's':
                name = env::shuffle;
                break;
            case 'd':
                name = is_safe_seed(value) ? env::shuffle_seed : std::string_view{};
                break;
            case 'u':
                name = is_safe_threshold(value) ? env::time_unit : std::string_view{};
                break;
            case 'i':
                name = is_safe_threshold(value) ? env::time_integration : std::string_view{};
                break;
            case 'o':
                name = is_safe_threshold(value) ? env::time_doc : std::string_view{};
                break;
            default:
                break;
        }
        if (!name.empty()) {
            values[std::string(name)] = std::string(value);
        }
    }
    return values;
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check_limits(const DurationLimits& limits) {
    check(limits.warn <= limits.critical);
    check(limits.warn.count() >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The help text goes to standard output; keep it out of the fuzzer's log.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        fields.emplace_back(input.substr(start, end - start));
        start = end + 1;
    }
    const std::map<std::string, std::string> values = read_environment(fields.front());
    const std::vector<std::string> arguments(fields.begin() + 1, fields.end());

    (void)check_arguments_utf8(arguments);
    const EnvironmentLookup lookup =
        [&values](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(std::string(name));
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    const ParseOutcome outcome = parse_command_line(arguments, lookup);
    check(!outcome.valueless_by_exception());
    if (const auto* rejected = std::get_if<ParseRejected>(&outcome)) {
        check(!rejected->message.empty());
    }
    if (const auto* run = std::get_if<ParseRun>(&outcome)) {
        const RunOptions& options = run->options;
        check(!options.test_threads || *options.test_threads != 0);
        if (options.time_limits) {
            check_limits(options.time_limits->unit);
            check_limits(options.time_limits->integration);
            check_limits(options.time_limits->doc);
        }
        check(options.run_tests || options.bench);
    }
    return 0;
}
