#include <algorithm>
#include <string>
#include <vector>

#include "quarrow/test/descriptor.hpp"

namespace quarrow::test {

namespace {

// Filled during static initialisation, before main; sorted in place when main asks for it.
struct RegistryStorage {
    std::vector<TestDescriptor> tests;
    bool sorted = true;
};

RegistryStorage& registry_storage() {
    static RegistryStorage storage;
    return storage;
}

}  // namespace

namespace detail {
void register_test(const TestDescriptor& descriptor) {
    RegistryStorage& storage = registry_storage();
    storage.tests.push_back(descriptor);
    storage.sorted = false;
}
}  // namespace detail

const std::vector<TestDescriptor>& registered_tests() {
    RegistryStorage& storage = registry_storage();
    if (!storage.sorted) {
        const auto by_name = [](const TestDescriptor& a, const TestDescriptor& b) {
            return a.name < b.name;
        };
        // Generated suites usually register in name order already: checking costs one pass.
        if (!std::is_sorted(storage.tests.begin(), storage.tests.end(), by_name)) {
            std::stable_sort(storage.tests.begin(), storage.tests.end(), by_name);
        }
        storage.sorted = true;
    }
    return storage.tests;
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
