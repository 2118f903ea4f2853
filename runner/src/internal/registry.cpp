#include <algorithm>
#include <string>
#include <vector>

#include "quarrow/test/descriptor.hpp"

namespace quarrow::test {

namespace {

// Filled during static initialisation, before main; read once by main.
std::vector<TestDescriptor>& registry_storage() {
    static std::vector<TestDescriptor> tests;
    return tests;
}

}  // namespace

namespace detail {
void register_test(const TestDescriptor& descriptor) {
    registry_storage().push_back(descriptor);
}
}  // namespace detail

std::vector<TestDescriptor> registered_tests() {
    std::vector<TestDescriptor> tests = registry_storage();
    std::stable_sort(
        tests.begin(), tests.end(),
        [](const TestDescriptor& a, const TestDescriptor& b) { return a.name < b.name; });
    return tests;
}

TestResult termination_from_status(int code) {
    if (code == 0) {
        return TestResult::success();
    }
    return TestResult::failure(
        "the test returned a termination value with a non-zero status code (" +
        std::to_string(code) + ") which indicates a failure");
}

}  // namespace quarrow::test
