// The creator fixture run as a process, with enough tests and threads that creator threads make
// the workers: every report, the CPUs a test may use, and the ends of a run by a crash, the hard
// time limit, a signal, exit, fail-fast and refused threads are what they are without creators.
//
// With several threads the result lines come in completion order, so they are compared sorted
// (and JSON records and JUnit test cases as sets); the rest of each output is compared whole.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

const std::string kFixture = QUARROW_CREATOR_FIXTURE;
const std::string kNote =
    "note: run with `QUARROW_BACKTRACE=1` environment variable to display a backtrace\n";

using Env = std::map<std::string, std::optional<std::string>>;

ProcessResult run_fixture(std::vector<std::string> args, Env env = {},
                          const std::string& format = "pretty") {
    ProcessOptions options;
    if (format == "terse") {
        args.emplace_back("-q");
    } else if (format != "pretty") {
        args.insert(args.end(), {"-Zunstable-options", "--format", format});
        env["QUARROW_EXPERIMENTAL"] = "1";
    }
    options.args = std::move(args);
    options.env = std::move(env);
    options.timeout = std::chrono::milliseconds(60000);
    return run_process(kFixture, options);
}

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The tests the fixture registers.
int registered_tests() {
    static const int count = [] {
        const ProcessResult r = run_fixture({"--list"});
        static const std::regex total("\n([0-9]+) tests, 0 benchmarks\n$");
        std::smatch match;
        return std::regex_search(r.out, match, total) ? std::stoi(match[1].str()) : -1;
    }();
    return count;
}

// The CPUs this process may use, which the fixture inherits: "0,1,2".
std::string own_cpu_list(int* count = nullptr) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::string text;
    if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &mask)) {
                text += (text.empty() ? "" : ",") + std::to_string(cpu);
            }
        }
    }
    if (count != nullptr) {
        *count = CPU_COUNT(&mask);
    }
    return text;
}

// Creators need at least two CPUs.
bool creators_possible() {
    int count = 0;
    (void)own_cpu_list(&count);
    return count >= 2;
}

// Times, thread ids and the locations of failure reports as the expected texts write them.
std::string normalized(const std::string& text) {
    static const std::regex location(R"(panicked at [^\n:]*:[0-9]+:[0-9]+:\n)");
    static const std::regex json_time("\"exec_time\": [0-9.e+-]+");
    static const std::regex junit_time(R"( time="[0-9.]+")");
    std::string result = std::regex_replace(normalize(text), location, "panicked at {location}:\n");
    result = std::regex_replace(result, json_time, "\"exec_time\": {time}");
    return std::regex_replace(result, junit_time, " time=\"{time}\"");
}

// The lines of a text, each with its line feed (the last one may lack it).
std::vector<std::string> lines_with_ends(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

// Each run of whole lines that start with "test " sorted.
std::string result_lines_sorted(const std::string& text) {
    std::string result;
    std::vector<std::string> run;
    const auto flush = [&] {
        std::sort(run.begin(), run.end());
        for (const std::string& line : run) {
            result += line;
        }
        run.clear();
    };
    for (const std::string& line : lines_with_ends(text)) {
        if (line.rfind("test ", 0) == 0 && line.back() == '\n') {
            run.push_back(line);
        } else {
            flush();
            result += line;
        }
    }
    flush();
    return result;
}

// The progress lines after "running N tests": their result characters sorted, their counters
// and an empty line after them dropped, and the lines naming failed tests sorted; the rest as it
// is.
std::string terse_sorted(const std::string& text) {
    static const std::regex counter(" [0-9]+/[0-9]+\n$");
    static const std::regex marks("[.Fi]+\n");
    static const std::regex failed_line("[^ \n]+ --- [A-Z]+\n");
    std::string head;
    std::string marks_seen;
    std::vector<std::string> named;
    std::string rest;
    int stage = 0;  // 0: up to the "running" line, 1: progress, 2: after it
    for (const std::string& line : lines_with_ends(text)) {
        if (stage == 0) {
            head += line;
            stage = line.rfind("running ", 0) == 0 ? 1 : 0;
            continue;
        }
        const std::string bare = std::regex_replace(line, counter, "\n");
        if (stage == 1 && std::regex_match(bare, marks)) {
            marks_seen += bare.substr(0, bare.size() - 1);
        } else if (stage == 1 && std::regex_match(bare, failed_line)) {
            named.push_back(bare);
        } else if (stage == 1 && line == "\n") {
            // Ends the progress only when a failed test's line came last: an order of completion.
            stage = 2;
        } else {
            stage = 2;
            rest += line;
        }
    }
    std::sort(marks_seen.begin(), marks_seen.end());
    std::sort(named.begin(), named.end());
    std::string result = head + marks_seen + "\n";
    for (const std::string& line : named) {
        result += line;
    }
    return result + rest;
}

// The first and the last record in place, the others sorted.
std::string json_sorted(const std::string& text) {
    std::vector<std::string> lines = lines_with_ends(text);
    if (lines.size() > 2) {
        std::sort(lines.begin() + 1, lines.end() - 1);
    }
    std::string result;
    for (const std::string& line : lines) {
        result += line;
    }
    return result;
}

// The test cases of the document sorted.
std::string junit_sorted(const std::string& text) {
    const std::string end_of_cases = "<system-out/><system-err/></testsuite>";
    const std::size_t first = text.find("<testcase");
    const std::size_t last = text.rfind(end_of_cases);
    if (first == std::string::npos || last == std::string::npos || last < first) {
        return text;
    }
    std::vector<std::string> cases;
    for (std::size_t at = first; at < last;) {
        std::size_t next = text.find("<testcase", at + 1);
        if (next == std::string::npos || next > last) {
            next = last;
        }
        cases.push_back(text.substr(at, next - at));
        at = next;
    }
    std::sort(cases.begin(), cases.end());
    std::string result = text.substr(0, first);
    for (const std::string& c : cases) {
        result += c;
    }
    return result + text.substr(last);
}

std::string sorted_report(const std::string& format, const std::string& text) {
    const std::string plain = normalized(text);
    if (format == "terse") {
        return terse_sorted(plain);
    }
    if (format == "json") {
        return json_sorted(plain);
    }
    if (format == "junit") {
        return junit_sorted(plain);
    }
    return result_lines_sorted(plain);
}

// The names of a family of the fixture selected by `filter` ("bulk", or "bulk::1" for bulk::1 and
// bulk::10 to bulk::19), in name order.
std::vector<std::string> family(const std::string& filter, int size) {
    const std::string prefix = filter.substr(0, filter.find("::"));
    std::vector<std::string> names;
    for (int i = 0; i < size; ++i) {
        const std::string name = prefix + "::" + std::to_string(i);
        if (name.rfind(filter, 0) == 0) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ok_lines(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += "test " + name + " ... ok\n";
    }
    return text;
}

std::string summary(const std::string& result, std::size_t passed, std::size_t failed,
                    std::size_t ignored, std::size_t selected) {
    return "\ntest result: " + result + ". " + std::to_string(passed) + " passed; " +
           std::to_string(failed) + " failed; " + std::to_string(ignored) +
           " ignored; 0 measured; " +
           std::to_string(static_cast<std::size_t>(registered_tests()) - selected) +
           " filtered out; finished in {time}\n\n";
}

// The selections of the bulk runs: the whole family, which makes a run use creators, and eleven
// of it, which does not (fewer than 32 tests).
struct Bulk {
    std::string filter;
    bool creators;
};
const Bulk kBulks[] = {{"bulk::1", false}, {"bulk", true}};

// "threads bound to one CPU: N" of bound_threads_counted (shown with --show-output); -1 if absent.
int bound_threads(const std::string& out) {
    static const std::regex count("\nthreads bound to one CPU: ([0-9]+)\n");
    std::smatch match;
    return std::regex_search(out, match, count) ? std::stoi(match[1].str()) : -1;
}

const std::string kTasksetProgram = "/usr/bin/taskset";

bool taskset_on_cpus_0_and_1() {
    const std::string cpus = "," + own_cpu_list() + ",";
    return ::access(kTasksetProgram.c_str(), X_OK) == 0 && cpus.find(",0,") != std::string::npos &&
           cpus.find(",1,") != std::string::npos;
}

// The fixture under `taskset -c 0,1`.
ProcessResult run_on_cpus_0_and_1(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.args = joined({"-c", "0,1", kFixture}, args);
    options.timeout = std::chrono::milliseconds(60000);
    return run_process(kTasksetProgram, options);
}

// What these tests rely on: the runs with many tests and a few threads have creators (threads bound
// to one CPU while the tests run), the others none.
TEST(CreatorRuns, RunsWithManyTestsAndThreadsHaveCreators) {
    if (!creators_possible()) {
        GTEST_SKIP() << "the process may use only one CPU";
    }
    struct Case {
        std::vector<std::string> args;
        bool creators;
    };
    const Case cases[] = {
        {{"bulk", "--test-threads", "2"}, true},     {{"bulk", "--test-threads", "4"}, true},
        {{"wide", "--test-threads", "64"}, true},    {{"bulk", "--test-threads", "1"}, false},
        {{"bulk::1", "--test-threads", "4"}, false},
    };
    for (const Case& c : cases) {
        const ProcessResult r =
            run_fixture(joined(c.args, {"bound_threads_counted", "--show-output"}));
        EXPECT_EQ(r.exit_code, 0) << c.args.front() << "\n" << r.out << r.err;
        const int bound = bound_threads(r.out);
        if (c.creators) {
            EXPECT_GE(bound, 1) << c.args.front() << " " << c.args.back() << "\n" << r.out;
        } else {
            EXPECT_EQ(bound, 0) << c.args.front() << " " << c.args.back() << "\n" << r.out;
        }
    }
    if (taskset_on_cpus_0_and_1()) {
        const ProcessResult r = run_on_cpus_0_and_1(
            {"bulk", "bound_threads_counted", "--show-output", "--test-threads", "4"});
        EXPECT_GE(bound_threads(r.out), 1) << r.out;
    }
}

// Passing, failing, ignored, printing and should-panic tests: every format reports the same as
// with one thread (which has no creators), with 2, 4 and 64 threads, 42 and 203 tests.
TEST(CreatorRuns, EveryFormatReportsWhatOneThreadReports) {
    // One failing test in each: which of two failures gets the backtrace note (the first in the
    // process) depends on the order in which they fail. One printing success with --show-output:
    // the blocks of that section follow completion order.
    const std::vector<std::vector<std::string>> selections = {
        {"bulk", "mixed_a", "mixed_b", "mixed_c"},
        {"bulk", "mixed_c", "mixed_d", "--show-output"},
        {"wide", "mixed_a", "mixed_b", "mixed_c", "--show-output"},
    };
    for (const std::vector<std::string>& selection : selections) {
        for (const std::string format : {"pretty", "terse", "json", "junit"}) {
            const ProcessResult one =
                run_fixture(joined(selection, {"--test-threads", "1"}), {}, format);
            EXPECT_NE(one.exit_code, -1) << format << "\n" << one.out << one.err;
            const std::string expected = sorted_report(format, one.out);
            for (const std::string threads : {"2", "4", "64"}) {
                const ProcessResult many =
                    run_fixture(joined(selection, {"--test-threads", threads}), {}, format);
                const std::string shown = selection.front() + " " + format + " " + threads;
                EXPECT_EQ(many.exit_code, one.exit_code) << shown;
                EXPECT_EQ(sorted_report(format, many.out), expected) << shown;
                EXPECT_EQ(many.err, one.err) << shown;
            }
        }
    }
}

// The test's own thread and a std::thread it starts may use every CPU the process may use, which
// main read before the run; under taskset those are exactly CPUs 0 and 1.
TEST(CreatorRuns, TestsAndTheirThreadsMayUseEveryCpuOfTheProcess) {
    const auto listed = [](const std::string& cpus) {
        return "---- affinity_listed stdout ----\nprocess: " + cpus + "\nworker: " + cpus +
               "\nthread: " + cpus + "\n\n";
    };
    const std::string cpus = own_cpu_list();
    for (const std::string threads : {"2", "4", "64"}) {
        const ProcessResult r =
            run_fixture({"affinity", "--show-output", "--test-threads", threads});
        EXPECT_EQ(r.exit_code, 0) << threads << "\n" << r.out;
        EXPECT_NE(normalize(r.out).find(summary("ok", 41, 0, 0, 41)), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(listed(cpus)), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
    if (!taskset_on_cpus_0_and_1()) {
        GTEST_SKIP() << "no taskset, or CPUs 0 and 1 are not this process's";
    }
    for (const std::string threads : {"2", "4", "64"}) {
        const ProcessResult r =
            run_on_cpus_0_and_1({"affinity", "--show-output", "--test-threads", threads});
        EXPECT_EQ(r.exit_code, 0) << threads << "\n" << r.out;
        EXPECT_NE(normalize(r.out).find(summary("ok", 41, 0, 0, 41)), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(listed("0,1")), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// A test crashes while another waits: the tests that ended are reported, then the crashing test's
// output so far, its failure report on standard error, and the process ends by the signal.
TEST(CreatorRuns, CrashAmongTheBulkReportsLikeWithoutCreators) {
    struct Case {
        std::string test;
        int signal;
        std::string output;
        std::string message;
    };
    const Case cases[] = {
        {"z_crashes_by_signal", SIGSEGV, "before the crash\na partial line",
         "fatal signal SIGSEGV (segmentation fault)"},
        {"z_crashes_by_terminate", SIGABRT, "before terminate\nprinted, unfinished",
         "std::terminate called without an active exception"},
    };
    for (const Case& c : cases) {
        for (const Bulk& bulk : kBulks) {
            const std::vector<std::string> names = family(bulk.filter, 40);
            const ProcessResult r =
                run_fixture({bulk.filter, "y_waits", c.test, "--test-threads", "2"});
            const std::string shown = c.test + " " + bulk.filter;
            EXPECT_EQ(r.signal, c.signal) << shown;
            EXPECT_EQ(result_lines_sorted(r.out), "\nrunning " + std::to_string(names.size() + 2) +
                                                      " tests\n" + ok_lines(names) + c.output)
                << shown;
            EXPECT_EQ(normalized(r.err), "\nthread '" + c.test +
                                             "' ({tid}) panicked at {location}:\n" + c.message +
                                             "\n" + kNote)
                << shown;
        }
    }
}

const std::string kWaiterOutput = "y_waits line\ny_waits partial";

// The hard time limit ends a test that printed and hangs (its worker made by a creator) while the
// bulk passes around it; the run stops there.
TEST(CreatorRuns, HardTimeLimitEndsAHungTestWithItsOutput) {
    for (const Bulk& bulk : kBulks) {
        for (const std::string threads : {"2", "4"}) {
            const std::vector<std::string> names = family(bulk.filter, 40);
            const ProcessResult r = run_fixture({bulk.filter, "y_waits", "--test-threads", threads},
                                                {{"QUARROW_TEST_TIMEOUT", "1"}});
            const std::string shown = bulk.filter + " " + threads;
            EXPECT_EQ(r.exit_code, 101) << shown;
            EXPECT_EQ(result_lines_sorted(normalized(r.out)),
                      "\nrunning " + std::to_string(names.size() + 1) + " tests\n" +
                          ok_lines(names) + "test y_waits ... FAILED\n\nfailures:\n\n" +
                          "---- y_waits stdout ----\n" + kWaiterOutput +
                          "note: test exceeded the hard time limit of 1 s\n\n"
                          "failures:\n    y_waits\n" +
                          summary("FAILED", names.size(), 1, 0, names.size() + 1))
                << shown;
            EXPECT_EQ(r.err, "") << shown;
        }
    }
}

// SIGTERM while a test hangs: the bulk is reported, the two running tests fail with their output
// so far and are named on standard error, and the process ends by SIGTERM.
TEST(CreatorRuns, SigtermReportsTheRunningTestsWithTheirOutput) {
    for (const Bulk& bulk : kBulks) {
        const std::vector<std::string> names = family(bulk.filter, 40);
        const ProcessResult r =
            run_fixture({bulk.filter, "y_waits", "z_sends_sigterm", "--test-threads", "2"});
        EXPECT_EQ(r.signal, SIGTERM) << bulk.filter << " exit " << r.exit_code;
        EXPECT_EQ(r.err,
                  "error: the run was interrupted by SIGTERM; tests still running:\n"
                  "    y_waits\n    z_sends_sigterm\n")
            << bulk.filter;
        EXPECT_EQ(result_lines_sorted(normalized(r.out)),
                  "\nrunning " + std::to_string(names.size() + 2) + " tests\n" + ok_lines(names) +
                      "test y_waits ... FAILED\ntest z_sends_sigterm ... FAILED\n\nfailures:\n\n"
                      "---- y_waits stdout ----\n" +
                      kWaiterOutput +
                      "note: interrupted by SIGTERM\n---- z_sends_sigterm stdout ----\n"
                      "z_sends_sigterm sends its signal\nnote: interrupted by SIGTERM\n\n"
                      "failures:\n    y_waits\n    z_sends_sigterm\n" +
                      summary("FAILED", names.size(), 2, 0, names.size() + 2))
            << bulk.filter;
    }
}

// exit(3) inside a test while another waits: the exit guard names both and ends with status 101.
TEST(CreatorRuns, ExitInsideATestIsReportedWithStatus101) {
    for (const Bulk& bulk : kBulks) {
        const std::vector<std::string> names = family(bulk.filter, 40);
        const ProcessResult r =
            run_fixture({bulk.filter, "y_waits", "z_exits_3", "--test-threads", "2"});
        EXPECT_EQ(r.exit_code, 101) << bulk.filter;
        EXPECT_EQ(result_lines_sorted(r.out), "\nrunning " + std::to_string(names.size() + 2) +
                                                  " tests\n" + ok_lines(names) + "before exit\n")
            << bulk.filter;
        EXPECT_EQ(r.err,
                  "error: the process was ended by exit(3) from inside a test while these tests "
                  "were running: y_waits, z_exits_3\n")
            << bulk.filter;
    }
}

// Fail-fast stops the run at a failure while other workers still run: one until the process ends,
// one that ends 5 ms after the failure, mostly while the run ends. Repeated, since the late one
// races the end.
TEST(CreatorRuns, FailFastLeavesRunningWorkersBehind) {
    struct Case {
        std::vector<std::string> tests;
        std::string threads;
        std::string started_before_failing;
    };
    const Case cases[] = {
        {{"a_blocks", "a_fails"}, "2", "1"},
        {{"a_blocks", "a_ends_late", "a_fails"}, "3", "2"},
    };
    const std::string failure =
        "---- a_fails stdout ----\na_fails fails\n\nthread 'a_fails' ({tid}) panicked at "
        "{location}:\nassertion `left == right` failed\n  left: 1\n right: 2\n" +
        kNote;
    for (const Case& c : cases) {
        for (const Bulk& bulk : kBulks) {
            const std::size_t selected = family(bulk.filter, 40).size() + c.tests.size();
            for (int round = 0; round < 5; ++round) {
                const ProcessResult r =
                    run_fixture(joined(c.tests, {bulk.filter, "-Zunstable-options", "--fail-fast",
                                                 "--test-threads", c.threads}),
                                {{"FIXTURE_STARTED_BEFORE_FAILING", c.started_before_failing},
                                 {"QUARROW_EXPERIMENTAL", "1"}});
                const std::string shown = c.tests[1] + " " + bulk.filter;
                // a_ends_late may end before the run loop has taken a_fails's completion, and
                // bulk tests may pass in the slot it left: those come before the failure.
                const std::string head = "\nrunning " + std::to_string(selected) + " tests\n";
                const std::string failed = "test a_fails ... FAILED\n";
                const std::size_t failed_at = r.out.find(failed);
                ASSERT_NE(failed_at, std::string::npos) << shown << "\n" << r.out;
                const std::string before = r.out.substr(0, failed_at);
                ASSERT_EQ(before.rfind(head, 0), 0U) << shown << "\n" << r.out;
                std::size_t passed = 0;
                static const std::regex passing("test (a_ends_late|bulk::[0-9]+) \\.\\.\\. ok");
                for (const std::string& line : lines_of(before.substr(head.size()))) {
                    EXPECT_TRUE(std::regex_match(line, passing)) << shown << ": " << line;
                    ++passed;
                }
                if (c.tests.size() == 2) {
                    EXPECT_EQ(passed, 0U) << shown << ": both threads were busy\n" << r.out;
                }
                EXPECT_EQ(r.exit_code, 101) << shown;
                EXPECT_EQ(normalized(r.out.substr(failed_at)),
                          failed + "\nfailures:\n\n" + failure + "\n\nfailures:\n    a_fails\n" +
                              summary("FAILED", passed, 1, 0, selected))
                    << shown;
                EXPECT_EQ(r.err, "") << shown;
            }
        }
    }
}

// LeakSanitizer checks at exit on a thread of its own, which a process that refuses threads
// cannot make (the variable means nothing to other builds).
const Env kWithoutLeakCheck = {{"ASAN_OPTIONS", "detect_leaks=0"}};

// "a_refus" selects a_refuses_new_threads and the three tests that keep the other threads busy
// until it has refused threads.
const std::string kRefusalLines =
    "test a_refusal_waits::0 ... ok\ntest a_refusal_waits::1 ... ok\n"
    "test a_refusal_waits::2 ... ok\ntest a_refuses_new_threads ... ok\n";

// A transient limit on threads (clone3 and clone fail with EAGAIN once the first tests have run):
// every later test runs on the thread that would have made its worker, and is reported as
// without creators, where the run loop's own thread runs them (so a failure report names the
// thread "main"). One failing test: of two, the first to fail gets the backtrace note.
TEST(CreatorRuns, RefusedThreadsStillRunEveryTest) {
    for (const Bulk& bulk : kBulks) {
        const std::vector<std::string> names = family(bulk.filter, 40);
        const ProcessResult r =
            run_fixture({"--refuse-threads-later", "a_refus", bulk.filter, "mixed_a", "mixed_b",
                         "mixed_c", "--test-threads", "4"},
                        kWithoutLeakCheck);
        EXPECT_EQ(r.exit_code, 101) << bulk.filter;
        const std::size_t selected = names.size() + 7;
        EXPECT_EQ(result_lines_sorted(normalized(r.out)),
                  "\nrunning " + std::to_string(selected) + " tests\n" + kRefusalLines +
                      ok_lines(names) +
                      "test mixed_a_prints ... ok\ntest mixed_b_fails ... FAILED\n"
                      "test mixed_c_ignored ... ignored, not in this run\n\nfailures:\n\n"
                      "---- mixed_b_fails stdout ----\nmixed_b before the check\n\n"
                      "thread 'main' ({tid}) panicked at {location}:\n"
                      "assertion `left == right` failed\n  left: 1\n right: 2\n" +
                      kNote + "\n\nfailures:\n    mixed_b_fails\n" +
                      summary("FAILED", names.size() + 5, 1, 1, selected))
            << bulk.filter;
        EXPECT_EQ(r.err, "") << bulk.filter;
    }
}

// Such a test still sees every CPU of the process on its own thread.
TEST(CreatorRuns, RefusedThreadsLeaveTheTestEveryCpu) {
    for (const std::string filter : {"affinity::1", "affinity::"}) {
        const ProcessResult r =
            run_fixture({"--refuse-threads-later", "a_refus", filter, "--test-threads", "4"},
                        kWithoutLeakCheck);
        const std::size_t selected = family(filter, 40).size() + 4;
        EXPECT_EQ(r.exit_code, 0) << filter << "\n" << r.out;
        EXPECT_NE(normalize(r.out).find(summary("ok", selected, 0, 0, selected)), std::string::npos)
            << r.out;
    }
}

}  // namespace
}  // namespace quarrow::testing
