// Output that tests write to descriptor 1 past the C++ streams never lands inside a JSON stream or
// a JUnit document on standard output while capture is on: it goes to standard error. With
// capture off it stays on standard output, between the records.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "checkers/xml_checker.hpp"
#include "external_tools.hpp"
#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

// Everything the fixture's tests write past the C++ streams, one line each.
const std::vector<std::string> kStrayLines = {
    "stray printf {\"not\": json\n", "stray puts <not-xml>\n", "stray write ]]> <?x\n",
    "stray child process\n", "stray printf of the failing test\n"};

ProcessResult run_fixture(std::vector<std::string> args) {
    ProcessOptions options;
    options.args = {"-Z", "unstable-options"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env["QUARROW_EXPERIMENTAL"] = "1";
    return run_process(STRAY_OUTPUT_FIXTURE, options);
}

std::string normalize_times(const std::string& text) {
    static const std::regex json_time("\"exec_time\": [0-9.]+");
    return std::regex_replace(normalize(text), json_time, "\"exec_time\": {time}");
}

const std::string kFailureReport =
    "\\nthread 'b_writes_and_fails' ({tid}) panicked at "
    "tests/reports/fixtures/stray_output_fixture.cpp:49:5:\\nassertion `left == right` "
    "failed\\n  left: 2\\n right: 3\\nnote: run with `QUARROW_BACKTRACE=1` environment variable "
    "to display a backtrace\\n";

const std::string kJsonStream =
    R"({ "type": "suite", "event": "started", "test_count": 2 }
{ "type": "test", "event": "started", "name": "a_writes_past_the_streams" }
{ "type": "test", "name": "a_writes_past_the_streams", "event": "ok" }
{ "type": "test", "event": "started", "name": "b_writes_and_fails" }
{ "type": "test", "name": "b_writes_and_fails", "event": "failed", "stdout": "captured before the failure\n)" +
    kFailureReport + R"(" }
{ "type": "suite", "event": "failed", "passed": 1, "failed": 1, "ignored": 0, "measured": 0, "filtered_out": 0, "exec_time": {time} }
)";

const std::string kJunitDocument =
    R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="0" failures="1" tests="2" skipped="0" ><testcase classname="integration" name="a_writes_past_the_streams" time="0"/><testcase classname="integration" name="b_writes_and_fails" time="0"><failure type="assert"/><system-out><![CDATA[captured before the failure]]>&#xA;&#xA;<![CDATA[thread 'b_writes_and_fails' ({tid}) panicked at tests/reports/fixtures/stray_output_fixture.cpp:49:5:]]>&#xA;<![CDATA[assertion `left == right` failed]]>&#xA;<![CDATA[  left: 2]]>&#xA;<![CDATA[ right: 3]]>&#xA;<![CDATA[note: run with `QUARROW_BACKTRACE=1` environment variable to display a backtrace]]>&#xA;<![CDATA[]]></system-out></testcase><system-out/><system-err/></testsuite></testsuites>
)";

void expect_stray_lines_in(const std::string& text, const std::string& label) {
    for (const std::string& line : kStrayLines) {
        EXPECT_NE(text.find(line), std::string::npos) << label << ": " << line << "\n" << text;
    }
}

TEST(StrayOutput, StaysOutOfTheJsonStream) {
    for (const std::string threads : {"1", "2"}) {
        const ProcessResult r = run_fixture({"--format", "json", "--test-threads", threads});
        EXPECT_EQ(r.exit_code, 101) << threads;
        if (threads == "1") {
            EXPECT_EQ(normalize_times(r.out), kJsonStream);
        }
        const ProcessResult checked = jq(r.out, ".type");
        EXPECT_EQ(checked.exit_code, 0) << threads << "\n" << checked.err << "\n" << r.out;
        EXPECT_EQ(lines_of(r.out).size(), 6u) << r.out;
        // What bypassed the streams went to standard error; what was captured did not.
        expect_stray_lines_in(r.err, "json, threads " + threads);
        EXPECT_EQ(r.err.find("captured"), std::string::npos) << r.err;
    }
}

TEST(StrayOutput, StaysOutOfTheJunitDocument) {
    for (const std::string threads : {"1", "2"}) {
        const ProcessResult r = run_fixture({"--format", "junit", "--test-threads", threads});
        EXPECT_EQ(r.exit_code, 101) << threads;
        if (threads == "1") {
            EXPECT_EQ(normalize(r.out), kJunitDocument);
        }
        EXPECT_TRUE(parse_xml(r.out).root) << r.out;
        const ProcessResult lint = xmllint(r.out, junit_schema_path());
        EXPECT_EQ(lint.exit_code, 0) << threads << "\n" << lint.err << "\n" << r.out;
        expect_stray_lines_in(r.err, "junit, threads " + threads);
        EXPECT_EQ(r.err.find("captured"), std::string::npos) << r.err;
    }
}

// After a run that passed, the runner returns with descriptor 1 back on standard output, and
// what the test printed through stdio has been flushed to standard error before that.
TEST(StrayOutput, StandardOutputIsBackWhenTheRunnerReturns) {
    for (const std::string format : {"json", "junit"}) {
        const ProcessResult r =
            run_fixture({"--format", format, "--test-threads", "1", "a_writes_past_the_streams"});
        EXPECT_EQ(r.exit_code, 0) << format << "\n" << r.err;
        const std::string after = "printed by main after the run\n";
        ASSERT_GE(r.out.size(), after.size()) << format;
        EXPECT_EQ(r.out.substr(r.out.size() - after.size()), after) << format;
        const std::string report = r.out.substr(0, r.out.size() - after.size());
        if (format == "json") {
            EXPECT_EQ(jq(report, ".type").exit_code, 0) << report;
        } else {
            EXPECT_EQ(xmllint(report, junit_schema_path()).exit_code, 0) << report;
        }
        for (const std::string& line :
             {kStrayLines[0], kStrayLines[1], kStrayLines[2], kStrayLines[3]}) {
            EXPECT_NE(r.err.find(line), std::string::npos) << format << ": " << line;
        }
    }
}

// With capture off a test's output is its own: it reaches standard output as it happens, between
// two records of the stream but never inside one.
TEST(StrayOutput, WithCaptureOffStaysOnStandardOutput) {
    const ProcessResult r =
        run_fixture({"--format", "json", "--test-threads", "1", "--no-capture"});
    EXPECT_EQ(r.exit_code, 101);
    expect_stray_lines_in(r.out, "json without capture");
    // Standard error holds the failure report only.
    for (const std::string& line : kStrayLines) {
        EXPECT_EQ(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    }
    EXPECT_NE(r.err.find("panicked at"), std::string::npos) << r.err;
    std::size_t records = 0;
    for (const std::string& line : lines_of(r.out)) {
        if (line.rfind("{ \"type\": ", 0) == 0) {
            ++records;
            EXPECT_EQ(line.substr(line.size() - 2), " }") << line;
        }
    }
    EXPECT_EQ(records, 6u) << r.out;
}

}  // namespace
}  // namespace quarrow::testing
