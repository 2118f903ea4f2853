// Runs a program with its standard output (and error) on a pseudo-terminal, so that it sees an
// interactive terminal, and collects what it wrote there.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarrow::testing {

struct PtyResult {
    std::string out;  // standard output and error, as the terminal received them
    int exit_code = -1;
    bool timed_out = false;
};

// The terminal passes bytes through unchanged (raw mode: no "\n" to "\r\n" translation).
// Environment as for run_process: QUARROW_* and TERM are removed unless given in `env`.
PtyResult run_on_pty(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& env);

}  // namespace quarrow::testing
