/*
 * Checks how a run picks its tests from a registry, how a seed reorders them, and what siphash13
 * returns for known inputs. The selection cases build descriptors by hand, pass them with
 * RunOptions through select_tests, and compare names and sequence numbers; the shuffle cases hand
 * such a selection on to shuffle_tests, which reorders it in place. At the end a benchmark
 * registered through the macro is looked up in the real registry and its body run once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/siphash.hpp"
#include "quarrow/test.hpp"
#include "run_control/run_control.hpp"

namespace quarrow::test {
namespace {

// The names of the scheduler executable's registry, in registry order.
const std::vector<std::string_view> kSchedulerNames = {
    "scheduler_backoff_grows_delay_with_caps",
    "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health",
    "sync_status_policy_only_marks_stale_after_12_hours",
};

// Sets just the name, so the other fields keep their defaults; a test that needs an ignored or
// panicking entry changes the returned registry afterwards.
std::vector<TestDescriptor> registry_of(const std::vector<std::string_view>& names) {
    std::vector<TestDescriptor> registry;
    for (std::string_view name : names) {
        TestDescriptor d;
        d.name = name;
        registry.push_back(d);
    }
    return registry;
}

std::vector<std::string_view> names_of(const std::vector<SelectedTest>& tests) {
    std::vector<std::string_view> names;
    for (const SelectedTest& t : tests) {
        names.push_back(t.desc.name);
    }
    return names;
}

struct SelectionCase {
    std::vector<std::string> filters;
    std::vector<std::string> skip;
    bool exact;
    std::vector<std::size_t> expected;  // 1-based registry positions
};

// Filters and skips match as case-sensitive substrings, and under exact a filter must equal the
// whole name. One matching filter is enough, but a skip wins over it: "scheduler" picks 1 and 2,
// then skip "tests" drops 2. An empty string occurs in every name, so as a filter it keeps all
// three and as a skip it removes them all, while under exact it equals none.
TEST(Selection, FiltersSkipsAndExactMatching) {
    const std::vector<SelectionCase> cases = {
        {{}, {}, false, {1, 2, 3}},
        {{"scheduler"}, {}, false, {1, 2}},
        // "sync_" also occurs in "..._exposes_sync_health".
        {{"sync_"}, {}, false, {2, 3}},
        {{"sync_status"}, {}, false, {3}},
        {{"backoff", "sync_status"}, {}, false, {1, 3}},
        {{"scheduler"}, {}, true, {}},
        {{"scheduler_backoff_grows_delay_with_caps"}, {}, true, {1}},
        {{}, {""}, false, {}},
        {{}, {"backoff"}, false, {2, 3}},
        {{"scheduler"}, {"tests"}, false, {1}},
        {{"SCHEDULER"}, {}, false, {}},
        {{""}, {}, false, {1, 2, 3}},
        {{""}, {}, true, {}},
    };
    const auto registry = registry_of(kSchedulerNames);
    for (const SelectionCase& c : cases) {
        RunOptions options;
        options.filters = c.filters;
        options.skip = c.skip;
        options.exact = c.exact;
        std::vector<std::string_view> expected;
        for (std::size_t position : c.expected) {
            expected.push_back(kSchedulerNames[position - 1]);
        }
        const auto selected = select_tests(registry, options);
        EXPECT_EQ(names_of(selected), expected)
            << "filters " << ::testing::PrintToString(c.filters) << " skip "
            << ::testing::PrintToString(c.skip) << " exact " << c.exact;
        // Sequence numbers count places in the selection, not in the registry: filter "sync_"
        // picks positions 2 and 3, which get seq 0 and 1.
        for (std::size_t i = 0; i < selected.size(); ++i) {
            EXPECT_EQ(selected[i].seq, i);
        }
    }
}

TEST(Selection, IgnoredModesClearTheFlagOnSelectedCopies) {
    auto registry = registry_of({"a", "b", "c"});
    registry[1].ignore = true;
    registry[1].ignore_message = "slow";
    registry[2].should_panic = ShouldPanic{ShouldPanic::Kind::Yes, {}};

    RunOptions exclude;
    const auto excluded = select_tests(registry, exclude);
    ASSERT_EQ(excluded.size(), 3u);
    EXPECT_TRUE(excluded[1].desc.ignore);

    RunOptions include;
    include.ignored = IgnoredMode::Include;
    const auto included = select_tests(registry, include);
    ASSERT_EQ(included.size(), 3u);
    // Include clears the flag but leaves the message in place.
    EXPECT_FALSE(included[1].desc.ignore);
    EXPECT_EQ(included[1].desc.ignore_message, std::optional<std::string_view>("slow"));

    RunOptions only;
    only.ignored = IgnoredMode::Only;
    const auto ignored_only = select_tests(registry, only);
    ASSERT_EQ(names_of(ignored_only), std::vector<std::string_view>{"b"});
    EXPECT_FALSE(ignored_only[0].desc.ignore);
    EXPECT_EQ(ignored_only[0].seq, 0u);

    RunOptions no_panics;
    no_panics.exclude_should_panic = true;
    // c drops out because it expects a panic; b stays although it is ignored.
    EXPECT_EQ(names_of(select_tests(registry, no_panics)),
              (std::vector<std::string_view>{"a", "b"}));
    // The registry itself is never changed.
    EXPECT_TRUE(registry[1].ignore);
}

TEST(Shuffle, SeedsGiveTheirOrders) {
    // Orders are 1-based like the selection cases: {2, 3, 1} for seed 42 puts the second name
    // first and the first name last.
    const struct {
        std::uint64_t seed;
        std::vector<std::size_t> order;
    } cases[] = {{0, {3, 2, 1}}, {1, {2, 1, 3}}, {42, {2, 3, 1}}};
    for (const auto& c : cases) {
        RunOptions options;
        auto tests = select_tests(registry_of(kSchedulerNames), options);
        shuffle_tests(tests, c.seed);
        std::vector<std::string_view> expected;
        for (std::size_t position : c.order) {
            expected.push_back(kSchedulerNames[position - 1]);
        }
        EXPECT_EQ(names_of(tests), expected) << "seed " << c.seed;
        // Sequence numbers stay with their tests.
        for (const SelectedTest& t : tests) {
            // seq can index kSchedulerNames here because nothing was filtered out, so places in
            // the selection and the registry agree.
            EXPECT_EQ(kSchedulerNames[t.seq], t.desc.name);
        }
        // A fresh selection shuffled with the same seed must give the same order, so an order can
        // be repeated from its seed.
        auto again = select_tests(registry_of(kSchedulerNames), options);
        shuffle_tests(again, c.seed);
        EXPECT_EQ(names_of(again), expected);
    }
}

TEST(Shuffle, DependsOnTheSelectedNamesAndHandlesTinyLists) {
    RunOptions options;
    options.filters = {"scheduler"};
    auto two = select_tests(registry_of(kSchedulerNames), options);
    auto reference = two;
    shuffle_tests(two, 42);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_TRUE(std::is_permutation(
        two.begin(), two.end(), reference.begin(),
        [](const SelectedTest& a, const SelectedTest& b) { return a.seq == b.seq; }));

    std::vector<SelectedTest> none;
    shuffle_tests(none, 7);
    EXPECT_TRUE(none.empty());
    auto one = select_tests(registry_of({"only"}), RunOptions{});
    shuffle_tests(one, 7);
    EXPECT_EQ(names_of(one), std::vector<std::string_view>{"only"});
}

// Reference values from an independent SipHash-1-3 (CPython's bytes hash with PYTHONHASHSEED=0).
TEST(SipHash13, MatchesAnIndependentImplementation) {
    // SipHash reads eight-byte words and packs the remaining bytes with the length into a final
    // one, so the inputs of 7, 8, 15 and 17 bytes sit around those boundaries.
    const struct {
        std::string_view input;
        std::uint64_t hash;
    } cases[] = {
        {"a", 4644417185603328019ULL},
        {"abc", 13851880170939887858ULL},
        {"hello world", 12804282289674824842ULL},
        {"0123456789abcdef0", 17814194274854507048ULL},
        {"1234567", 11762668945129975425ULL},
        {"12345678", 3785724242978802311ULL},
        {"123456789abcdef", 17533706977331843880ULL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(siphash13(c.input), c.hash) << c.input;
    }
    // Starts with a zero byte, so the hash must go by length and not stop at a terminator.
    std::string all_bytes;
    for (int i = 0; i < 64; ++i) {
        all_bytes.push_back(static_cast<char>(i));
    }
    EXPECT_EQ(siphash13(all_bytes), 8493894268803903686ULL);
}

}  // namespace
}  // namespace quarrow::test

namespace {
// Counts over the life of the process and is never reset, so the check for 1 below holds just for
// the first run of the body.
int bench_runs = 0;
}  // namespace

QUARROW_BENCH(registered_benchmark) {
    bencher.iter([] { ++bench_runs; });
}

namespace quarrow::test {
namespace {

TEST(Benchmarks, RunOnceAsATest) {
    const std::vector<TestDescriptor> registry = registered_tests();
    const auto found = std::find_if(registry.begin(), registry.end(), [](const TestDescriptor& d) {
        return d.name == "registered_benchmark";
    });
    ASSERT_NE(found, registry.end());
    EXPECT_EQ(found->source_path, "tests/run_control/selection_tests.cpp");
    // The column is where the name starts: QUARROW_BENCH( takes 14 characters, so the name begins
    // at 15.
    EXPECT_EQ(found->start_col, 15u);
    EXPECT_TRUE(found->body().ok());
    EXPECT_EQ(bench_runs, 1);
}

}  // namespace
}  // namespace quarrow::test
