/*
 * Picks a run's tests from the registry and can put them in a seeded order. select_tests numbers
 * the tests it keeps; shuffle_tests swaps whole entries, so each test takes its number along. The
 * shuffled order depends on the seed and on the names in the order they come in.
 */
#include <algorithm>

#include "internal/siphash.hpp"
#include "run_control/run_control.hpp"

namespace quarrow::test {

namespace {

bool matches(std::string_view pattern, std::string_view name, bool exact) {
    return exact ? pattern == name : name.find(pattern) != std::string_view::npos;
}

bool any_matches(const std::vector<std::string>& patterns, std::string_view name, bool exact) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& p) { return matches(p, name, exact); });
}

// Lowest byte first on every platform, so the hashes do not depend on byte order: 258 becomes 2, 1
// and six zeros.
void append_le(std::string& bytes, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

}  // namespace

std::vector<SelectedTest> select_tests(std::span<const TestDescriptor> registry,
                                       const RunOptions& options) {
    std::vector<SelectedTest> selected;
    selected.reserve(registry.size());
    for (const TestDescriptor& test : registry) {
        if (!options.filters.empty() && !any_matches(options.filters, test.name, options.exact)) {
            continue;
        }
        // Checked after the filters, so a test that matches both is left out.
        if (any_matches(options.skip, test.name, options.exact)) {
            continue;
        }
        if (options.exclude_should_panic && test.should_panic.kind != ShouldPanic::Kind::No) {
            continue;
        }
        TestDescriptor copy = test;
        switch (options.ignored) {
            case IgnoredMode::Exclude:
                break;
            case IgnoredMode::Include:
                copy.ignore = false;
                break;
            case IgnoredMode::Only:
                if (!copy.ignore) {
                    continue;
                }
                copy.ignore = false;
                break;
        }
        // The size before the push is the next number: keeping the registry's first and third
        // tests numbers them 0 and 1.
        selected.push_back(SelectedTest{selected.size(), copy});
    }
    return selected;
}

void shuffle_tests(std::vector<SelectedTest>& tests, std::uint64_t seed) {
    const std::size_t n = tests.size();
    std::string bytes;
    append_le(bytes, n);
    for (const SelectedTest& test : tests) {
        // The bytes around each name keep the list `ab`, `c` apart from `a`, `bc`.
        append_le(bytes, 2);
        bytes.append(test.desc.name);
        bytes.push_back(static_cast<char>(0xFF));
        append_le(bytes, 0);
    }
    const std::uint64_t names_hash = siphash13(bytes);
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < n; ++i) {
        std::string block;
        append_le(block, state);
        append_le(block, names_hash);
        state = siphash13(block);
        // Picks among the places not yet settled, i to n - 1: with n 5, i 2 and state 10, 10 % 3
        // is 1 and j is 3.
        const std::size_t j = i + static_cast<std::size_t>(state % (n - i));
        std::swap(tests[i], tests[j]);
    }
}

}  // namespace quarrow::test
