// The stack size and backtrace settings read from the environment.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "execution/execution.hpp"

namespace quarrow::test {
namespace {

constexpr std::size_t kTwoMiB = 2 * 1024 * 1024;

// One plus may stand before the digits, and the rest has to be digits to the end: "1e6" falls back
// to 2 MiB and is not read as 1. Zero is taken as a size, not as unset. The largest 64-bit value
// is accepted, and one more falls back, where wrapping round would have given 0.
TEST(StackSizeFrom, AcceptsDecimalBytesWithOptionalPlus) {
    const std::vector<std::pair<std::optional<std::string>, std::size_t>> cases = {
        {std::nullopt, kTwoMiB},
        {"+1048576", 1048576},
        {"1048576", 1048576},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ULL},
        {"1e6", kTwoMiB},
        {"-5", kTwoMiB},
        {"", kTwoMiB},
        {"+", kTwoMiB},
        {"-", kTwoMiB},
        {"++1", kTwoMiB},
        {" 1", kTwoMiB},
        {"18446744073709551616", kTwoMiB},
        {"99999999999999999999999", kTwoMiB},
        {"\xff", kTwoMiB},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(stack_size_from(value), expected) << (value ? *value : "(unset)");
    }
}

// The values are compared exactly, as texts: "00" is not zero, "FULL" is not "full", and a
// variable that is set but empty counts as on.
TEST(BacktraceModeFrom, OnlyZeroAndUnsetAreOff) {
    const std::vector<std::pair<std::optional<std::string>, BacktraceMode>> cases = {
        {std::nullopt, BacktraceMode::Off}, {"0", BacktraceMode::Off},
        {"full", BacktraceMode::Full},      {"1", BacktraceMode::Short},
        {"", BacktraceMode::Short},         {"FULL", BacktraceMode::Short},
        {"00", BacktraceMode::Short},       {"\xff", BacktraceMode::Short},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(backtrace_mode_from(value), expected) << (value ? *value : "(unset)");
    }
}

}  // namespace
}  // namespace quarrow::test
