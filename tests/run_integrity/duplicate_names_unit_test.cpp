// The duplicate-name check on registries in any order, as the runner's entry receives them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run_control/run_control.hpp"

namespace quarrow::test {
namespace {

struct Entry {
    std::string_view name;
    std::string_view file;
    std::uint32_t line;
};

std::vector<TestDescriptor> registry_of(const std::vector<Entry>& entries) {
    std::vector<TestDescriptor> registry;
    for (const Entry& entry : entries) {
        TestDescriptor d;
        d.name = entry.name;
        d.source_path = entry.file;
        d.start_line = entry.line;
        d.start_col = 14;
        registry.push_back(d);
    }
    return registry;
}

TEST(DuplicateNameError, NamesTheFirstTwoRegistrationsOfTheFirstDuplicateName) {
    const struct {
        std::vector<Entry> registry;
        std::optional<std::string> expected;
    } cases[] = {
        {{}, std::nullopt},
        {{{"a", "x.cpp", 1}, {"b", "x.cpp", 2}, {"c", "y.cpp", 3}}, std::nullopt},
        // Not sorted, all names distinct.
        {{{"c", "x.cpp", 1}, {"a", "x.cpp", 2}, {"b", "y.cpp", 3}}, std::nullopt},
        // Sorted: positions in registration order.
        {{{"a", "x.cpp", 1}, {"b", "x.cpp", 2}, {"b", "y.cpp", 7}},
         "test name registered twice: b (x.cpp:2:14 and y.cpp:7:14)"},
        // Not sorted: the earlier registration comes first, whatever lies between.
        {{{"b", "y.cpp", 7}, {"a", "x.cpp", 1}, {"b", "x.cpp", 2}},
         "test name registered twice: b (y.cpp:7:14 and x.cpp:2:14)"},
        // Three of one name: the first two; two duplicated names: the first by name.
        {{{"d", "z.cpp", 9},
          {"c", "x.cpp", 1},
          {"c", "y.cpp", 2},
          {"c", "z.cpp", 3},
          {"d", "x.cpp", 4}},
         "test name registered twice: c (x.cpp:1:14 and y.cpp:2:14)"},
        // A name that only starts like another is another name.
        {{{"ab", "x.cpp", 1}, {"a", "x.cpp", 2}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::vector<TestDescriptor> registry = registry_of(c.registry);
        EXPECT_EQ(duplicate_name_error(registry), c.expected)
            << (c.expected ? *c.expected : "(unique)");
    }
}

}  // namespace
}  // namespace quarrow::test
