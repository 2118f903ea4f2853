// Running the vocabulary fixtures and reading their golden files.
#pragma once

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/golden.hpp"
#include "support/process.hpp"

namespace quarrow::testing {

// A file that can't be opened gives an empty text, so the calling test fails on its comparison.
inline std::string vocabulary_golden(const std::string& name) {
    std::ifstream in(std::string(VOCABULARY_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// normalize(), and the JSON suite time and the JUnit times too.
inline std::string normalize_machine(std::string text) {
    text = normalize(std::move(text));
    // The character class includes e and the minus sign, so a time such as 1.5e-05 is replaced
    // whole.
    text = std::regex_replace(text, std::regex("\"exec_time\": [0-9.e-]+"), "\"exec_time\": {t}");
    text = std::regex_replace(text, std::regex("time=\"[0-9.e-]+\""), "time=\"{t}\"");
    return text;
}

inline ProcessResult run_vocabulary_fixture(const std::string& fixture,
                                            std::vector<std::string> args,
                                            bool experimental = false) {
    ProcessOptions options;
    options.args = std::move(args);
    // The variable has to be passed here because run_process drops inherited QUARROW_ variables;
    // setting it in the shell that runs the tests has no effect on the fixture.
    if (experimental) {
        options.env = {{"QUARROW_EXPERIMENTAL", "1"}};
    }
    return run_process(fixture, options);
}

}  // namespace quarrow::testing
