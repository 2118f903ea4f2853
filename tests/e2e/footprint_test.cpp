// Trivial tests cost a thread each and nothing more: no thread of the runner's own beside the
// tests', and no allocator arena for each new thread (a thread's first allocation or free would
// set one up, with its mappings and page faults).
#include <gtest/gtest.h>

#include <string>

#include "support/process.hpp"

namespace quarrow::testing {
namespace {

[[maybe_unused]] ProcessResult run_fixture(std::vector<std::string> args) {
    ProcessOptions options;
    options.args = std::move(args);
    return run_process(QUARROW_FOOTPRINT_FIXTURE, options);
}

#if !defined(QUARROW_E2E_TSAN)  // ThreadSanitizer starts a thread of its own with the first one
// The test's own thread, and no other.
TEST(Footprint, TheRunAddsOnlyTheTestsThread) {
    for (const bool capture : {true, false}) {
        std::vector<std::string> args{"v_threads", "--test-threads", "1"};
        if (!capture) {
            args.emplace_back("--nocapture");
        }
        const ProcessResult r = run_fixture(args);
        EXPECT_EQ(r.exit_code, 0) << "capture " << capture;
        EXPECT_EQ(r.err, "threads added: 1\n") << "capture " << capture;
    }
}
#endif

#if !defined(QUARROW_E2E_SANITIZED)  // the sanitizers' allocators have no arenas to count
std::size_t count_of(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

TEST(Footprint, TestThreadsSetUpNoAllocatorArena) {
    const ProcessResult r = run_fixture({"t_", "u_arenas", "--test-threads", "8"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(count_of(r.err, "Arena "), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, "Arena 0:"), 1u) << r.err;
}
#endif

}  // namespace
}  // namespace quarrow::testing
