// Console reports: the pretty and terse formatters, listings, and colour through the terminal
// capability database or console text attributes.
#pragma once

#include <memory>
#include <optional>

#include "command_line/command_line.hpp"
#include "internal/io.hpp"
#include "run_control/run_control.hpp"

namespace quarrow::test {

// How a console report is set up for one run or listing.
struct ConsoleSettings {
    std::optional<TimeLimits> time_limits;  // absent in a listing
    bool use_color = false;                 // always false in a listing
    bool multithreaded = false;             // always false in a listing
};

// The colour decision of a run: Always, Never, or for Auto capture on and `sink` a terminal.
bool decide_use_color(const RunOptions& options, const ByteSink& sink);

// A pretty (format Pretty) or terse (format Terse) reporter writing to `sink`; the console
// output (terminal capabilities for TERM, else plain) is obtained when it is created.
std::unique_ptr<ReportFormatter> make_console_reporter(ReportFormat format, ByteSink& sink,
                                                       const ConsoleSettings& settings);

}  // namespace quarrow::test
