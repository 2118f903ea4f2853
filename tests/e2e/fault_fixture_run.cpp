/*
 * Runs the fault fixture as a process of its own and supplies both sides of a report comparison:
 * actual output with its varying parts replaced, and the expected text of an all-passing run.
 */
#include "fault_fixture_run.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/golden.hpp"

namespace quarrow::testing {

ProcessResult run_fault_fixture(std::vector<std::string> args, ProcessOptions options) {
    options.args = std::move(args);
    return run_process(QUARROW_FAULT_FIXTURE, options);
}

ProcessOptions experimental() {
    ProcessOptions options;
    options.env["QUARROW_EXPERIMENTAL"] = "1";
    return options;
}

std::string normalize_all(const std::string& text) {
    // [^\n]* cannot cross a line end, so a match stays within one report's first line: "panicked
    // at a.cpp:12:5:" becomes "panicked at {location}:".
    static const std::regex location(R"(panicked at [^\n]*:[0-9]+:[0-9]+:\n)");
    return std::regex_replace(normalize(text), location, "panicked at {location}:\n");
}

std::string passing_report(const std::vector<std::string>& names, std::size_t filtered_out,
                           const std::string& header_suffix) {
    // One name gives "running 1 test"; none or several give "tests", as in "running 0 tests".
    std::string text = "\nrunning " + std::to_string(names.size()) +
                       (names.size() == 1 ? " test" : " tests") + header_suffix + "\n";
    for (const std::string& name : names) {
        text += "test " + name + " ... ok\n";
    }
    text += "\ntest result: ok. " + std::to_string(names.size()) +
            " passed; 0 failed; 0 ignored; 0 measured; " + std::to_string(filtered_out) +
            " filtered out; finished in {time}\n\n";
    return text;
}

}  // namespace quarrow::testing
