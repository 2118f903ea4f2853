// Faults found by reviewing the runner, each held by a test. A test whose fault is not mended yet
// is disabled; run it with --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "fault_fixture_run.hpp"
#include "support/golden.hpp"

namespace quarrow::testing {
namespace {

// The smallest stack a thread can have still lets a failing check write its failure report (with
// or without a stack trace) and the run go on: the worker's stack must not be smaller than the
// runner's own failure handling needs.
TEST(ReviewFaults, SmallestStacksStillReportAFailedCheck) {
    const std::string start =
        "\nrunning 1 test\ntest env_prints_and_fails ... FAILED\n\nfailures:\n\n---- "
        "env_prints_and_fails stdout ----\nprinted by env_prints_and_fails\n\nthread "
        "'env_prints_and_fails' ({tid}) panicked at {location}:\nassertion `left == right` "
        "failed\n  left: 2\n right: 3\n";
    for (const std::string stack : {"0", "1", "16384"}) {
        for (const std::optional<std::string>& backtrace :
             {std::optional<std::string>{}, {"1"}, {"full"}}) {
            ProcessOptions options;
            options.env["QUARROW_MIN_STACK"] = stack;
            options.env["QUARROW_BACKTRACE"] = backtrace;
            const ProcessResult r =
                run_fault_fixture({"--test-threads", "1", "env_prints_and_fails"}, options);
            const std::string label =
                "stack " + stack + ", backtrace " + backtrace.value_or("unset");
            EXPECT_EQ(r.signal, 0) << label << "\n" << r.err;
            EXPECT_EQ(r.exit_code, 101) << label;
            const std::string out = normalize_all(r.out);
            EXPECT_EQ(out.substr(0, start.size()), start) << label;
            EXPECT_NE(out.find("\ntest result: FAILED. 0 passed; 1 failed;"), std::string::npos)
                << label;
        }
    }
}

#ifndef QUARROW_E2E_SANITIZED
// A fatal signal raised while the crashing thread holds the allocator's lock (here: the allocator
// aborting on a double free) still ends the process with the test's output and its report. The
// signal handler must not allocate: not to create the standard error lock on its first use, nor
// to read the backtrace setting. The test runs on the runner's own thread (a stack too large to
// allocate), whose allocations share the lock the abort holds. Sanitizer runtimes catch the
// double free themselves, so the case is left to plain builds.
TEST(ReviewFaults, CrashInsideTheAllocatorDoesNotHang) {
    ProcessOptions options;
    options.env["QUARROW_MIN_STACK"] = "18446744073709551615";
    options.timeout = std::chrono::seconds(20);
    const ProcessResult r =
        run_fault_fixture({"--test-threads", "1", "crash_frees_twice"}, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.out, "\nrunning 1 test\ntest crash_frees_twice ... before the double free\n");
    EXPECT_NE(normalize_all(r.err).find("\nthread 'main' ({tid}) panicked at {location}:\nfatal "
                                        "signal SIGABRT (abort)\n"),
              std::string::npos)
        << r.err;
}
#endif

}  // namespace
}  // namespace quarrow::testing
