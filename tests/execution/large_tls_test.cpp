// Executables with large static thread-local storage, run end to end: glibc takes that storage
// from every thread's stack, and the runner's stacks must still leave the size rule's stack to
// the thread's frames, on its workers and on the threads tests start.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

struct Fixture {
    std::string program;
    std::uint64_t tls_bytes;
};

const std::vector<Fixture> kFixtures = {
    {QUARROW_TLS_FIXTURE_4MIB, std::uint64_t{4} << 20},
    {QUARROW_TLS_FIXTURE_64MIB, std::uint64_t{64} << 20},
};

std::string passing_run(const std::string& stack) {
    return "\nrunning 2 tests\n"
           "test uses_storage_in_a_std_thread ... ok\n"
           "test uses_storage_on_its_worker ... ok\n"
           "\nsuccesses:\n\n"
           "---- uses_storage_in_a_std_thread stdout ----\n"
           "thread: storage 0, " +
           stack +
           " KiB of stack\n\n"
           "---- uses_storage_on_its_worker stdout ----\n"
           "worker: storage 0, " +
           stack +
           " KiB of stack\n\n\n"
           "successes:\n"
           "    uses_storage_in_a_std_thread\n"
           "    uses_storage_on_its_worker\n\n"
           "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out; "
           "finished in {time}\n\n";
}

// The fixture's recursion takes a kilobyte a call, more under AddressSanitizer, whose redzones
// and larger runner frames leave less of the 2 MiB to spare.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kDefaultStackKib = "1024";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr const char* kDefaultStackKib = "1024";
#else
constexpr const char* kDefaultStackKib = "1536";
#endif
#else
constexpr const char* kDefaultStackKib = "1536";
#endif

// Each test writes every page of its thread's copy of the storage and then uses 1.5 MiB of its
// stack (of the default 2 MiB; 1 MiB under AddressSanitizer), on the worker and on a std::thread.
// Without the storage on top of the stack, neither fits.
TEST(LargeThreadLocalStorage, TestsRunOnWorkersAndStdThreadsWithTheWholeDefaultStack) {
    for (const Fixture& fixture : kFixtures) {
        ProcessOptions options;
        options.args = {"--test-threads", "1", "--show-output"};
        options.env = {{"FIXTURE_STACK_KIB", kDefaultStackKib}};
        const ProcessResult result = run_process(fixture.program, options);
        EXPECT_EQ(normalize(result.out), passing_run(kDefaultStackKib)) << fixture.program;
        EXPECT_EQ(result.err, "") << fixture.program;
        EXPECT_EQ(result.exit_code, 0) << fixture.program;
    }
}

// A size asked for with QUARROW_MIN_STACK stays the stack for the frames: the storage comes on
// top. With 1 MiB asked for, 768 KiB of frames fit beside 64 MiB of storage; on several workers.
TEST(LargeThreadLocalStorage, TheRequestedSizeStaysForTheFrames) {
    for (const Fixture& fixture : kFixtures) {
        for (const std::string threads : {"1", "2"}) {
            ProcessOptions options;
            options.args = {"--test-threads", threads, "--show-output"};
            options.env = {{"QUARROW_MIN_STACK", "+1048576"}, {"FIXTURE_STACK_KIB", "768"}};
            const ProcessResult result = run_process(fixture.program, options);
            if (threads == "1") {
                EXPECT_EQ(normalize(result.out), passing_run("768")) << fixture.program;
            }
            EXPECT_NE(result.out.find("test result: ok. 2 passed;"), std::string::npos)
                << fixture.program << "\n"
                << result.out;
            EXPECT_EQ(result.err, "") << fixture.program;
            EXPECT_EQ(result.exit_code, 0) << fixture.program;
        }
    }
}

// A system that refuses new threads (here a seccomp policy, as some containers have): the failure
// says how large the refused stack was, of what it was made, and which variable sets it.
TEST(LargeThreadLocalStorage, ARefusedWorkerNamesTheStackSizeVariable) {
    for (const Fixture& fixture : kFixtures) {
        ProcessOptions options;
        options.args = {"--refuse-threads", "--test-threads", "1"};
        const ProcessResult result = run_process(fixture.program, options);
        EXPECT_EQ(result.exit_code, 101) << fixture.program;
        EXPECT_EQ(result.out, "\nrunning 2 tests\ntest uses_storage_in_a_std_thread ... ");
        static const std::regex expected(
            "\nthread 'main' \\(\\{tid\\}\\) panicked at "
            "runner/src/execution/worker\\.cpp:[0-9]+:[0-9]+:\n"
            "failed to spawn thread to run test: Operation not permitted \\(os error 1\\)\n"
            "the thread was refused with a stack of ([0-9]+) bytes \\(2097152 for its frames, set "
            "by QUARROW_MIN_STACK, 2 MiB by default, plus ([0-9]+) for the static thread-local "
            "storage that the system keeps on each thread's stack\\); if the stack size is the "
            "cause, set QUARROW_MIN_STACK to a size the system accepts\n"
            "note: run with `QUARROW_BACKTRACE=1` environment variable to display a backtrace\n");
        std::smatch match;
        const std::string err = normalize(result.err);
        ASSERT_TRUE(std::regex_match(err, match, expected)) << err;
        const std::uint64_t whole = std::stoull(match[1].str());
        const std::uint64_t storage = std::stoull(match[2].str());
        EXPECT_EQ(whole, 2097152 + storage) << err;
        // The storage, and not much more than it: the libraries' own thread-locals (about 800 KiB
        // of them are ThreadSanitizer's, in its builds), a page and a small rest.
        EXPECT_GE(storage, fixture.tls_bytes) << err;
        EXPECT_LT(storage, fixture.tls_bytes + 2 * 1024 * 1024) << err;
    }
}

}  // namespace
}  // namespace quarrow::testing
