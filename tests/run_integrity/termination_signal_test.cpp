// SIGTERM, SIGINT and SIGHUP in the middle of a run: the report is finished for the tests that
// ended, the tests still running are named on standard error and reported failed with their
// output so far, and the process then ends by the same signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixture_checks.hpp"

namespace quarrow::testing {
namespace {

struct Signal {
    // The value put in the fixture's environment; name is what the reports print, and number is
    // the signal the process must die by.
    std::string fixture_name;  // FIXTURE_SIGNAL
    std::string name;
    int number;
};
// SIGTERM must stay first: the report-file and many-thread tests send TERM and take kSignals[0]
// for the expected text.
const Signal kSignals[] = {
    {"TERM", "SIGTERM", SIGTERM}, {"INT", "SIGINT", SIGINT}, {"HUP", "SIGHUP", SIGHUP}};

const std::string kKillSelfOutput = "kill_self sends its signal\n";
// There is no final newline, so in the pretty report the note follows on the same line:
// "hang_alone partialnote: interrupted by SIGTERM".
const std::string kHangAloneOutput = "hang_alone line\nhang_alone partial";
const std::string kHangSharedOutput = "hang_shared child line\nhang_shared line\n";

// Builds the exact standard error text, with one indented line for each name in the order given.
// The order matters because callers compare the whole text: for SIGINT and kill_self it is the
// error line naming SIGINT, then four spaces, kill_self and a newline.
std::string notice(const Signal& signal, const std::vector<std::string>& running) {
    std::string text =
        "error: the run was interrupted by " + signal.name + "; tests still running:";
    for (const std::string& name : running) {
        text += "\n    " + name;
    }
    return text + "\n";
}

// One thread: two tests end, then kill_self sends the signal while it runs; zz_last never starts.
struct SequentialCase {
    std::string format;
    // A function instead of a fixed string, because the expected report contains the signal's name
    // and is built for each signal.
    std::string (*expected)(const Signal&);
};

// The header counts the four selected tests, yet the last line adds up to three, 1 passed and 2
// failed, because zz_last has no result. {time} stands for the elapsed time, which differs from
// run to run.
std::string sequential_pretty(const Signal& signal) {
    return "\nrunning 4 tests\ntest a_passes_with_output ... ok\ntest b_fails_with_output ... "
           "FAILED\ntest kill_self ... FAILED\n\nfailures:\n\n---- b_fails_with_output stdout "
           "----\n" +
           kFailedCheckOutput + "\n---- kill_self stdout ----\n" + kKillSelfOutput +
           "note: interrupted by " + signal.name +
           "\n\nfailures:\n    b_fails_with_output\n    kill_self\n\ntest result: FAILED. 1 "
           "passed; 2 failed; 0 ignored; 0 measured; 2 filtered out; finished in {time}\n\n";
}

// kill_self gets a failed record as well, so no started test is left without a result. The
// interruption goes into message, apart from stdout, while the pretty report appends it to the
// output. zz_last has no record at all, though test_count includes it.
std::string sequential_json(const Signal& signal) {
    return "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 4 }\n"
           "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"a_passes_with_output\" }\n"
           "{ \"type\": \"test\", \"name\": \"a_passes_with_output\", \"event\": \"ok\" }\n"
           "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"b_fails_with_output\" }\n"
           "{ \"type\": \"test\", \"name\": \"b_fails_with_output\", \"event\": \"failed\", "
           "\"stdout\": \"" +
           json_text(kFailedCheckOutput) +
           "\" }\n"
           "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"kill_self\" }\n"
           "{ \"type\": \"test\", \"name\": \"kill_self\", \"event\": \"failed\", \"stdout\": \"" +
           json_text(kKillSelfOutput) + "\", \"message\": \"interrupted by " + signal.name +
           "\" }\n"
           "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 2, "
           "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 2, \"exec_time\": {time} }\n";
}

// tests is 4 while three test cases follow, since zz_last is counted but has no result.
// b_fails_with_output keeps its ordinary assert failure; kill_self carries the interruption as its
// failure text.
std::string sequential_junit(const Signal& signal) {
    return junit_document(
        "failures=\"2\" tests=\"4\" skipped=\"0\"",
        junit_passed("a_passes_with_output") +
            junit_failed("b_fails_with_output", "<failure type=\"assert\"/>", kFailedCheckOutput) +
            junit_failed_with("kill_self", "interrupted by " + signal.name, kKillSelfOutput));
}

// Checks the structure of the raw output, since the callers compare the text after normalizing it.
// The pretty format gets no check here.
void check_formats(const std::string& format, const std::string& out) {
    if (format == "json") {
        expect_json_stream_with_suite_record(out);
    } else if (format == "junit") {
        expect_well_formed_xml(out);
    }
}

TEST(TerminationSignals, OneThreadFinishesTheReportAndEndsByTheSignal) {
    const SequentialCase cases[] = {
        {"pretty", &sequential_pretty}, {"json", &sequential_json}, {"junit", &sequential_junit}};
    for (const Signal& signal : kSignals) {
        for (const SequentialCase& c : cases) {
            // One thread fixes the order: a_passes_with_output and b_fails_with_output have ended
            // when kill_self sends the signal, so the whole report can be compared.
            const ProcessResult r =
                run_integrity_fixture({"--test-threads", "1", "a_passes", "b_fails", "kill_self",
                                       "zz_last", "-Zunstable-options", "--format", c.format},
                                      {{"FIXTURE_SIGNAL", signal.fixture_name}});
            const std::string shown = signal.name + " " + c.format;
            // The process must die by the signal itself; one that finished the report and then
            // called exit would fail here, and the message shows its exit code.
            EXPECT_EQ(r.signal, signal.number) << shown << " exit " << r.exit_code;
            EXPECT_EQ(r.err, notice(signal, {"kill_self"})) << shown;
            EXPECT_EQ(normalize_report(r.out), normalize_report(c.expected(signal))) << shown;
            check_formats(c.format, r.out);
        }
    }
}

// The report files get the same finished reports as standard output would.
TEST(TerminationSignals, ReportFilesAreFinishedToo) {
    // The process id keeps test processes that run at the same time from using each other's files.
    const std::string junit_path = (std::filesystem::temp_directory_path() /
                                    ("quarrow_signal_" + std::to_string(::getpid()) + ".xml"))
                                       .string();
    // Cuts off the three letters xml and adds json, so quarrow_signal_42.xml becomes
    // quarrow_signal_42.json.
    const std::string json_path = junit_path.substr(0, junit_path.size() - 3) + "json";
    // No --format is given, so standard output carries the pretty report while the two file
    // variables ask for JUnit and JSON from the same run.
    const ProcessResult r = run_integrity_fixture(
        {"--test-threads", "1", "a_passes", "b_fails", "kill_self", "zz_last"},
        {{"FIXTURE_SIGNAL", "TERM"},
         {"QUARROW_TEST_JUNIT_FILE", junit_path},
         {"QUARROW_TEST_JSON_FILE", json_path}});
    // Reads the whole file and deletes it, so each path can be read once. A file that can't be
    // opened gives an empty string, which then fails the comparison.
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
        return text;
    };
    const std::string junit = read(junit_path);
    const std::string json = read(json_path);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(normalize_report(r.out), sequential_pretty(kSignals[0]));
    EXPECT_EQ(normalize_report(junit), normalize_report(sequential_junit(kSignals[0])));
    EXPECT_EQ(normalize_report(json), normalize_report(sequential_json(kSignals[0])));
    expect_well_formed_xml(junit);
    expect_json_stream_with_suite_record(json);
}

// Several threads: every test is still running when the signal comes, two of them hung (one
// whose output is its own thread's alone, one whose output it shares with a thread it started).
TEST(TerminationSignals, ManyThreadsReportEveryRunningTestWithItsOutput) {
    // The tests are listed in name order, whichever thread got to its test first. None had ended
    // when the signal came, hence 0 passed and 3 failed.
    const std::string pretty =
        "\nrunning 3 tests\ntest hang_alone ... FAILED\ntest hang_shared ... FAILED\ntest "
        "kill_self ... FAILED\n\nfailures:\n\n---- hang_alone stdout ----\n" +
        kHangAloneOutput + "note: interrupted by SIGTERM\n---- hang_shared stdout ----\n" +
        kHangSharedOutput + "note: interrupted by SIGTERM\n---- kill_self stdout ----\n" +
        kKillSelfOutput +
        "note: interrupted by SIGTERM\n\nfailures:\n    hang_alone\n    hang_shared\n    "
        "kill_self\n\ntest result: FAILED. 0 passed; 3 failed; 0 ignored; 0 measured; 3 filtered "
        "out; finished in {time}\n\n";
    std::string json = "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 3 }\n";
    for (const char* name : {"hang_alone", "hang_shared", "kill_self"}) {
        json += "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"" + std::string(name) +
                "\" }\n";
    }
    const std::pair<const char*, const std::string*> outputs[] = {
        {"hang_alone", &kHangAloneOutput},
        {"hang_shared", &kHangSharedOutput},
        {"kill_self", &kKillSelfOutput}};
    std::string testcases;
    // One pass adds both the JSON results and the JUnit test cases, which keeps their order and
    // each test's output the same in the two formats.
    for (const auto& [name, output] : outputs) {
        json += "{ \"type\": \"test\", \"name\": \"" + std::string(name) +
                "\", \"event\": \"failed\", \"stdout\": \"" + json_text(*output) +
                "\", \"message\": \"interrupted by SIGTERM\" }\n";
        testcases += junit_failed_with(name, "interrupted by SIGTERM", *output);
    }
    json +=
        "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 0, \"failed\": 3, \"ignored\": "
        "0, \"measured\": 0, \"filtered_out\": 3, \"exec_time\": {time} }\n";
    const std::string junit = junit_document("failures=\"3\" tests=\"3\" skipped=\"0\"", testcases);

    const std::pair<std::string, std::string> cases[] = {
        {"pretty", pretty}, {"json", json}, {"junit", junit}};
    for (const auto& [format, expected] : cases) {
        // The filter hang selects both hanging tests, so three tests run on four threads and none
        // has to wait for a free one.
        const ProcessResult r = run_integrity_fixture(
            {"--test-threads", "4", "hang", "kill_self", "-Zunstable-options", "--format", format},
            {{"FIXTURE_SIGNAL", "TERM"}, {"FIXTURE_WAIT_READY", "2"}});
        EXPECT_EQ(r.signal, SIGTERM) << format << " exit " << r.exit_code;
        EXPECT_EQ(r.err, notice(kSignals[0], {"hang_alone", "hang_shared", "kill_self"})) << format;
        EXPECT_EQ(normalize_report(r.out), expected) << format;
        check_formats(format, r.out);
    }
}

}  // namespace
}  // namespace quarrow::testing
