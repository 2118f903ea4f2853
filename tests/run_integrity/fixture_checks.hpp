// Running the run-integrity fixture and checking its machine-readable reports with jq and xmllint.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {

inline const std::string kFixtureSource = "tests/run_integrity/fixtures/run_integrity_fixture.cpp";
inline const std::string kBacktraceNote =
    "note: run with `QUARROW_BACKTRACE=1` environment variable to display a backtrace\n";
// What b_fails_with_output captures.
inline const std::string kFailedCheckOutput =
    "b before the check\n\nthread 'b_fails_with_output' ({tid}) panicked at " + kFixtureSource +
    ":43:5:\nassertion `left == right` failed\n  left: 1\n right: 2\n" + kBacktraceNote;

inline ProcessResult run_integrity_fixture(std::vector<std::string> args,
                                           std::map<std::string, std::optional<std::string>> env) {
    ProcessOptions options;
    options.args = std::move(args);
    options.env = std::move(env);
    options.env["QUARROW_EXPERIMENTAL"] = "1";
    options.timeout = std::chrono::milliseconds(60000);
    return run_process(RUN_INTEGRITY_FIXTURE, options);
}

// Thread identifiers and times as the golden texts write them.
inline std::string normalize_report(const std::string& text) {
    static const std::regex json_time("\"exec_time\": [0-9.e+-]+");
    return std::regex_replace(normalize(text), json_time, "\"exec_time\": {time}");
}

// Runs a checker program over the text; its exit status.
inline int check_with(const std::string& program, std::vector<std::string> args,
                      const std::string& text, std::string* out = nullptr) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("quarrow_run_integrity_" + std::to_string(::getpid()) + ".txt"))
                                 .string();
    std::ofstream(path, std::ios::binary) << text;
    args.push_back(path);
    ProcessOptions options;
    options.args = std::move(args);
    const ProcessResult result = run_process(program, options);
    std::remove(path.c_str());
    if (out != nullptr) {
        *out = result.out;
    }
    return result.exit_code;
}

// A JUnit document that xmllint accepts.
inline void expect_well_formed_xml(const std::string& document) {
    EXPECT_EQ(check_with(QUARROW_XMLLINT_PROGRAM, {"--noout"}, document), 0) << document;
}

// A JSON stream whose every line jq reads and whose last line is a suite record.
inline void expect_json_stream_with_suite_record(const std::string& stream) {
    std::string last;
    EXPECT_EQ(check_with(QUARROW_JQ_PROGRAM, {"-s", "-c", "last | [.type, .event]"}, stream, &last),
              0)
        << stream;
    EXPECT_EQ(last, "[\"suite\",\"failed\"]\n") << stream;
}

}  // namespace quarrow::testing

namespace quarrow::testing {

inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The fixture's texts in a JSON string (they hold no quote, backslash or control byte but the
// line feed).
inline std::string json_text(const std::string& text) {
    return replace_all(text, "\n", "\\n");
}

// The fixture's texts in a JUnit system-out element (they hold no "]]>" or "<?").
inline std::string cdata(const std::string& text) {
    return "<![CDATA[" +
           replace_all(replace_all(text, "\n", "]]>&#xA;<![CDATA["), "<![CDATA[]]>", "") + "]]>";
}

inline std::string junit_document(const std::string& counts, const std::string& testcases) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites><testsuite name=\"test\" "
           "package=\"test\" id=\"0\" errors=\"0\" " +
           counts + " >" + testcases + "<system-out/><system-err/></testsuite></testsuites>\n";
}

inline std::string junit_passed(const std::string& name) {
    return "<testcase classname=\"integration\" name=\"" + name + "\" time=\"0\"/>";
}

inline std::string junit_failed(const std::string& name, const std::string& failure,
                                const std::string& output) {
    return "<testcase classname=\"integration\" name=\"" + name + "\" time=\"0\">" + failure +
           "<system-out>" + cdata(output) + "</system-out></testcase>";
}

inline std::string junit_failed_with(const std::string& name, const std::string& message,
                                     const std::string& output) {
    return junit_failed(name, "<failure message=\"" + message + "\" type=\"assert\"/>", output);
}

}  // namespace quarrow::testing
