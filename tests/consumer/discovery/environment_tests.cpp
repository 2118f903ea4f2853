// What CTest hands each discovered test: the runner's limit below CTest's TIMEOUT, and not the
// experimental switch that the listing needed.
#include <quarrow/test.hpp>

#include <cstdlib>
#include <string>

QUARROW_TEST(consumer_has_runner_timeout) {
    const char* value = std::getenv("QUARROW_TEST_TIMEOUT");
    QUARROW_ASSERT(value != nullptr);
    QUARROW_ASSERT_EQ(std::string(value), std::string(EXPECTED_RUNNER_TIMEOUT));
}

QUARROW_TEST(consumer_has_no_experimental_switch) {
    QUARROW_ASSERT(std::getenv("QUARROW_EXPERIMENTAL") == nullptr);
}
