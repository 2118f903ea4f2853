// Result lines that the run loop has not written yet when a test ends the process: the crash, the
// exit guard and the termination report write them first, in order, each once. The fixture forces
// the moment: the loop has handled the completions of many fast tests and waits in a join when
// the last test ends the process.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

constexpr int kFastTests = 24;
const std::string kNote =
    "note: run with `QUARROW_BACKTRACE=1` environment variable to display a backtrace\n";

ProcessResult run_fixture(const std::string& end, const std::string& format) {
    ProcessOptions options;
    options.args = {"--test-threads", "64", "-Zunstable-options", "--format", format};
    options.env["FIXTURE_END"] = end;
    options.env["QUARROW_EXPERIMENTAL"] = "1";
    options.timeout = std::chrono::milliseconds(60000);
    return run_process(QUARROW_HELD_RESULTS_FIXTURE, options);
}

// The tests that pass before the end, in name order: with `and_c`, c_blocks_its_join too.
std::vector<std::string> passed_tests(bool and_c) {
    std::vector<std::string> names{"a_stalls_its_join"};
    for (int n = 0; n < kFastTests; ++n) {
        names.push_back("b_fast_" + std::string(n < 10 ? "0" : "") + std::to_string(n));
    }
    if (and_c) {
        names.emplace_back("c_blocks_its_join");
    }
    return names;
}

std::vector<std::string> all_tests() {
    std::vector<std::string> names = passed_tests(true);
    names.emplace_back("d_ends_the_run");
    return names;
}

bool is_result_line(const std::string& line) {
    static const std::regex pretty("test [a-z_0-9]+ \\.\\.\\. ok");
    static const std::regex json(
        "\\{ \"type\": \"test\", \"name\": \"[a-z_0-9]+\", \"event\": \"ok\" \\}");
    return std::regex_match(line, pretty) || std::regex_match(line, json);
}

// The passing tests' result lines come in completion order: sorted where they stand, times and
// locations normalised, the rest of the output as it is.
std::string normalized(const std::string& text) {
    static const std::regex location(R"(panicked at [^\n]*:[0-9]+:[0-9]+:\n)");
    std::vector<std::string> lines = lines_of(text);
    std::vector<std::size_t> at;
    std::vector<std::string> results;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (is_result_line(lines[i])) {
            at.push_back(i);
            results.push_back(lines[i]);
        }
    }
    std::sort(results.begin(), results.end());
    for (std::size_t k = 0; k < at.size(); ++k) {
        lines[at[k]] = results[k];
    }
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        joined += lines[i];
        if (i + 1 < lines.size() || (!text.empty() && text.back() == '\n')) {
            joined += "\n";
        }
    }
    return std::regex_replace(normalize(joined), location, "panicked at {location}:\n");
}

std::string pretty_results(bool and_c) {
    std::string text = "\nrunning 27 tests\n";
    for (const std::string& name : passed_tests(and_c)) {
        text += "test " + name + " ... ok\n";
    }
    return text;
}

std::string json_results(bool and_c) {
    std::string text = "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 27 }\n";
    for (const std::string& name : all_tests()) {
        text += "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"" + name + "\" }\n";
    }
    for (const std::string& name : passed_tests(and_c)) {
        text += "{ \"type\": \"test\", \"name\": \"" + name + "\", \"event\": \"ok\" }\n";
    }
    return text;
}

std::string crash_report(const std::string& message) {
    return "\nthread 'd_ends_the_run' ({tid}) panicked at {location}:\n" + message + "\n" + kNote;
}

std::string ended_by(const std::string& how) {
    return "error: the process was ended by " + how +
           " from inside a test while these tests were running: d_ends_the_run\n";
}

TEST(HeldResults, AProcessEndedByATestWritesTheResultLinesHandledBeforeIt) {
    struct Case {
        std::string end;
        std::string format;
        int signal;  // 0: exits with 101
        std::string out;
        std::string err;
    };
    const std::string ended = "d ends the run\n";
    const Case cases[] = {
        {"crash", "pretty", SIGSEGV, pretty_results(false) + ended,
         crash_report("fatal signal SIGSEGV (segmentation fault)")},
        {"crash", "json", SIGSEGV, json_results(false) + ended,
         crash_report("fatal signal SIGSEGV (segmentation fault)")},
        {"terminate", "pretty", SIGABRT, pretty_results(false) + ended,
         crash_report("std::terminate called without an active exception")},
        {"exit", "pretty", 0, pretty_results(false) + ended, ended_by("exit(0)")},
        {"exit", "json", 0, json_results(false) + ended, ended_by("exit(0)")},
        {"quick_exit", "pretty", 0, pretty_results(false) + ended, ended_by("quick_exit")},
    };
    for (const Case& c : cases) {
        const ProcessResult r = run_fixture(c.end, c.format);
        const std::string shown = c.end + " " + c.format;
        if (c.signal != 0) {
            EXPECT_EQ(r.signal, c.signal) << shown << " exit " << r.exit_code;
        } else {
            EXPECT_EQ(r.exit_code, 101) << shown << " signal " << r.signal;
        }
        EXPECT_EQ(normalized(r.out), c.out) << shown;
        EXPECT_EQ(normalized(r.err), c.err) << shown;
    }
}

TEST(HeldResults, ATerminationSignalReportsTheQueuedResultsFirst) {
#if defined(QUARROW_E2E_TSAN)
    // ThreadSanitizer runs a handler only when the thread the signal landed on next leaves a
    // function it intercepts; the signal this fixture sends to its process may land on a test's
    // thread that is ending, and is then never handled (seen in about half of the runs on a
    // loaded machine).
    GTEST_SKIP() << "a process-directed signal may be lost under ThreadSanitizer";
#endif
    const std::string failures =
        "test d_ends_the_run ... FAILED\n\nfailures:\n\n---- d_ends_the_run stdout ----\n"
        "d sends SIGTERM\nnote: interrupted by SIGTERM\n\nfailures:\n    d_ends_the_run\n\n"
        "test result: FAILED. 26 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
        "finished in {time}\n\n";
    const std::string json_end =
        "{ \"type\": \"test\", \"name\": \"d_ends_the_run\", \"event\": \"failed\", \"stdout\": "
        "\"d sends SIGTERM\\n\", \"message\": \"interrupted by SIGTERM\" }\n"
        "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 26, \"failed\": 1, "
        "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 0, \"exec_time\": {time} }\n";
    const std::pair<std::string, std::string> cases[] = {
        {"pretty", pretty_results(true) + failures}, {"json", json_results(true) + json_end}};
    for (const auto& [format, expected] : cases) {
        const ProcessResult r = run_fixture("term", format);
        EXPECT_EQ(r.signal, SIGTERM) << format << " exit " << r.exit_code;
        EXPECT_EQ(r.err,
                  "error: the run was interrupted by SIGTERM; tests still running:\n    "
                  "d_ends_the_run\n")
            << format;
        static const std::regex exec_time("\"exec_time\": [0-9.e-]+");
        EXPECT_EQ(std::regex_replace(normalized(r.out), exec_time, "\"exec_time\": {time}"),
                  expected)
            << format;
    }
}

}  // namespace
}  // namespace quarrow::testing
