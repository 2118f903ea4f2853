// A distributed test engine's protocol as Bazel speaks it: the name filter of --test_filter, the
// premature-exit file, and the shard status file that must be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

const std::string kBackoff = "scheduler_backoff_grows_delay_with_caps";
const std::string kScheduler = "scheduler_tests_adapts_interval_and_runtime_exposes_sync_health";
const std::string kSync = "sync_status_policy_only_marks_stale_after_12_hours";

// The names a terse listing gives.
std::vector<std::string> listed(const ProcessResult& r) {
    std::vector<std::string> names;
    for (const std::string& line : lines_of(r.out)) {
        if (const std::size_t end = line.rfind(": test"); end != std::string::npos) {
            names.push_back(line.substr(0, end));
        }
    }
    return names;
}

TEST(TestEngineFilter, IsOneMoreFilterAsOnTheCommandLine) {
    const struct {
        std::string filter;
        std::vector<std::string> args;
        std::vector<std::string> selected;
    } cases[] = {
        {"backoff", {}, {kBackoff}},
        {"scheduler", {}, {kBackoff, kScheduler}},
        // Beside a filter of the command line it selects what either selects.
        {"stale", {"backoff"}, {kBackoff, kSync}},
        // It is matched like the free arguments, also under --exact.
        {"scheduler", {"--exact"}, {}},
        {kSync, {"--exact"}, {kSync}},
        // An empty value is no filter.
        {"", {}, {kBackoff, kScheduler, kSync}},
        {"no_such_test", {}, {}},
    };
    for (const auto& c : cases) {
        ProcessOptions options;
        options.args = c.args;
        options.args.insert(options.args.end(), {"--list", "--format", "terse"});
        options.env["TESTBRIDGE_TEST_ONLY"] = c.filter;
        const ProcessResult r = run_process(SCHEDULER_TESTS, options);
        EXPECT_EQ(r.exit_code, 0) << c.filter;
        EXPECT_EQ(listed(r), c.selected) << c.filter << "\n" << r.out;
    }
    // A run reports what the filter left out.
    ProcessOptions options;
    options.args = {"--test-threads", "1"};
    options.env["TESTBRIDGE_TEST_ONLY"] = "backoff";
    const ProcessResult r = run_process(SCHEDULER_TESTS, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(normalize(r.out), "\nrunning 1 test\ntest " + kBackoff +
                                    " ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 "
                                    "measured; 2 filtered out; finished in {time}\n\n");
}

TEST(PrematureExitFile, ExistsWhileTheRunGoesOnAndGoesAtANormalEnd) {
    const std::string marker = temp_path("premature_exit");
    const struct {
        std::string name;
        std::vector<std::string> args;
        bool exit_early;
        int exit_code;
        bool remains;
    } cases[] = {
        {"passing run", {"engine_sees", "engine_test_that_may_exit"}, false, 0, false},
        {"failing run", {}, false, 101, false},
        {"listing", {"--list"}, false, 0, false},
        // A test that ends the process leaves the file for the engine to find (and the status
        // is 101: an exit inside a test is never a pass).
        {"early exit", {"engine_test_that_may_exit"}, true, 101, true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(marker);
        ProcessOptions options;
        options.args = c.args;
        options.env["TEST_PREMATURE_EXIT_FILE"] = marker;
        if (c.exit_early) {
            options.env["FIXTURE_EXIT_EARLY"] = "1";
        }
        const ProcessResult r = run_process(TEST_ENGINE_FIXTURE, options);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name << "\n" << r.out << r.err;
        EXPECT_EQ(std::filesystem::exists(marker), c.remains) << c.name;
        if (c.name == "failing run") {
            EXPECT_NE(r.out.find("test engine_sees_the_premature_exit_file ... ok\n"),
                      std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("test engine_test_that_fails ... FAILED\n"), std::string::npos)
                << r.out;
        }
    }
    std::filesystem::remove(marker);
}

// A file the engine names but the runner cannot create is an error before anything runs, like
// a shard index out of range.
TEST(TestEngineFiles, ThatCannotBeCreatedStopTheRunner) {
    const struct {
        std::string variable;
        std::string error;
    } cases[] = {
        {"TEST_SHARD_STATUS_FILE",
         "error: TEST_SHARD_STATUS_FILE is `/nonexistent/dir/status`, cannot be created (No such "
         "file or directory (os error 2))\n"},
        {"TEST_PREMATURE_EXIT_FILE",
         "error: TEST_PREMATURE_EXIT_FILE is `/nonexistent/dir/status`, cannot be created (No "
         "such file or directory (os error 2))\n"},
    };
    for (const auto& c : cases) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"--list"}}) {
            ProcessOptions options;
            options.args = args;
            options.env["TEST_TOTAL_SHARDS"] = "3";
            options.env["TEST_SHARD_INDEX"] = "0";
            options.env[c.variable] = "/nonexistent/dir/status";
            const ProcessResult r = run_process(SCHEDULER_TESTS, options);
            EXPECT_EQ(r.exit_code, 101) << c.variable;
            EXPECT_EQ(r.out, "") << c.variable;
            EXPECT_EQ(r.err, c.error);
        }
    }
}

}  // namespace
}  // namespace quarrow::testing
