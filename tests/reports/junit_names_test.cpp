#include <gtest/gtest.h>

#include <string>

#include "reports/machine_reports.hpp"

namespace quarrow::testing {
namespace {

using test::junit_names;
using test::JunitNames;
using test::TestType;

struct NamesCase {
    TestType type;
    std::string name;
    JunitNames expected;
};

TEST(JunitNames, DeriveClassAndNameFromTheTestType) {
    const NamesCase cases[] = {
        {TestType::Integration,
         "scheduler_backoff_grows_delay_with_caps",
         {"integration", "scheduler_backoff_grows_delay_with_caps"}},
        {TestType::Integration, "a::b", {"integration", "a::b"}},
        {TestType::Unknown, "a::b - c", {"unknown", "a::b - c"}},
        {TestType::Unit, "policy::tests::stale", {"policy::tests", "stale"}},
        {TestType::Unit, "tests::stale", {"tests", "stale"}},
        {TestType::Unit, "stale", {"scheduler_tests", "stale"}},
        {TestType::Unit, "", {"scheduler_tests", ""}},
        {TestType::Unit, "a::", {"a", ""}},
        {TestType::Unit, "::a", {"", "a"}},
        // Splitting goes left to right: the third colon belongs to the last part.
        {TestType::Unit, "a:::b", {"a", ":b"}},
        {TestType::Unit, "a::::b", {"a::", "b"}},
        {TestType::Doc,
         "src/lib.rs - Policy::new (line 12)",
         {"src/lib.rs", "Policy::new (line 12)"}},
        {TestType::Doc, " \t lib - item \n", {"lib", "item"}},
        // Unicode white space: no-break space, ideographic space, line separator.
        {TestType::Doc, "\xc2\xa0lib\xe3\x80\x80 - \xe2\x80\xa8item\xc2\xa0", {"lib", "item"}},
        // Zero-width space is not white space.
        {TestType::Doc, "\xe2\x80\x8blib - item", {"\xe2\x80\x8blib", "item"}},
        {TestType::Doc, "lib - - item", {"lib", "- item"}},
        {TestType::Doc, "lib -  - item", {"doc", "lib -  - item"}},
        {TestType::Doc, "  -  ", {"", ""}},
        // Not exactly two parts: the whole name under a fixed class.
        {TestType::Doc, "no separator", {"doc", "no separator"}},
        {TestType::Doc, "a - b - c", {"doc", "a - b - c"}},
        {TestType::Doc, "lib-item", {"doc", "lib-item"}},
    };
    for (const auto& [type, name, expected] : cases) {
        EXPECT_EQ(junit_names(name, type), expected) << name;
    }
}

}  // namespace
}  // namespace quarrow::testing
