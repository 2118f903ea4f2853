// The two printed forms of a duration: correctly rounded from the double-precision seconds.
#include <gtest/gtest.h>

#include "internal/duration_format.hpp"

namespace quarrow::testing {
namespace {

using test::Duration;

TEST(DurationForms, CorrectlyRoundedFromTheDouble) {
    // Expected texts from CPython's correctly rounded "%.3f" and "%.2f" of the same doubles.
    struct Case {
        std::int64_t nanoseconds;
        const char* test_time;
        const char* run_time;
    };
    const Case cases[] = {
        {0, "0.000s", "0.00s"},
        {1, "0.000s", "0.00s"},
        {499999, "0.000s", "0.00s"},
        {500000, "0.001s", "0.00s"},
        {4000000, "0.004s", "0.00s"},
        {5000000, "0.005s", "0.01s"},     // 0.005 is slightly above as a double
        {15000000, "0.015s", "0.01s"},    // 0.015 is slightly below
        {125000000, "0.125s", "0.12s"},   // an exact tie goes to the even digit
        {1000500000, "1.000s", "1.00s"},  // 1.0005 is slightly below
        {1004500000, "1.004s", "1.00s"},
        {2675000000, "2.675s", "2.67s"},
        {999999999, "1.000s", "1.00s"},
        {62000000000, "62.000s", "62.00s"},
        {1234567890123456789, "1234567890.123s", "1234567890.12s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::format_test_time(Duration(c.nanoseconds)), c.test_time) << c.nanoseconds;
        EXPECT_EQ(test::format_run_time(Duration(c.nanoseconds)), c.run_time) << c.nanoseconds;
    }
}

}  // namespace
}  // namespace quarrow::testing
