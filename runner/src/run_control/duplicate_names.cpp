/*
 * Looks for two tests with the same name and returns a message with both source locations, or
 * nothing when all names differ. Equal names are brought next to each other first, so comparing
 * neighbours is enough.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "run_control/run_control.hpp"

namespace quarrow::test {

namespace {

std::string location_of(const TestDescriptor& desc) {
    return std::string(desc.source_path) + ":" + std::to_string(desc.start_line) + ":" +
           std::to_string(desc.start_col);
}

}  // namespace

std::optional<std::string> duplicate_name_error(std::span<const TestDescriptor> registry) {
    // The registry usually comes sorted by name (registered_tests sorts it, keeping the order of
    // registration among equal names): one pass then finds every duplicate.
    std::vector<const TestDescriptor*> by_name;
    const auto name_less = [](const TestDescriptor* a, const TestDescriptor* b) {
        return a->name < b->name;
    };
    const bool sorted = std::is_sorted(
        registry.begin(), registry.end(),
        [](const TestDescriptor& a, const TestDescriptor& b) { return a.name < b.name; });
    if (!sorted) {
        by_name.reserve(registry.size());
        for (const TestDescriptor& desc : registry) {
            by_name.push_back(&desc);
        }
        // Only the pointers move, so the caller's registry keeps its order. Stability keeps equal
        // names in registry order, and the message gives the earlier entry first.
        std::stable_sort(by_name.begin(), by_name.end(), name_less);
    }
    const auto at = [&](std::size_t i) -> const TestDescriptor& {
        return sorted ? registry[i] : *by_name[i];
    };
    // Starting at 1 skips an empty or one-test registry. Names b, a, b are compared as a, b, b and
    // match at i = 2.
    for (std::size_t i = 1; i < registry.size(); ++i) {
        const TestDescriptor& first = at(i - 1);
        const TestDescriptor& second = at(i);
        if (first.name == second.name) {
            return "test name registered twice: " + std::string(first.name) + " (" +
                   location_of(first) + " and " + location_of(second) + ")";
        }
    }
    return std::nullopt;
}

}  // namespace quarrow::test
