// The pieces of console text that the pretty and terse reporters share, written through the two
// write primitives. Private to the console module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console_output.hpp"

namespace quarrow::test {

// A console output with the run's colour decision. The pieces of one report operation are
// written and flushed before the operation returns; the first error ends it and is returned.
class ReportWriter {
  public:
    ReportWriter(ConsoleOutput output, bool use_color)
        : output_(std::move(output)), use_color_(use_color) {}

    bool use_color() const { return use_color_; }

    // Runs the steps of one report operation. What they write is gathered and goes out in one
    // write when they end (a line reaches the terminal whole, with one system call); when a step
    // fails, nothing more is written and its error is returned.
    template <typename Steps>
    IoStatus operation(Steps&& steps) {
        output_.begin_operation();
        const IoStatus status = std::forward<Steps>(steps)();
        IoStatus ended = output_.end_operation(status.ok());
        return status.ok() ? ended : status;
    }

    // Writes the text, then flushes (inside an operation the flush happens at its end).
    IoStatus put_text(std::string_view text);
    // Writes the text between the colour and the reset (when colouring), then flushes as
    // put_text does. Exactly the text is coloured, nothing around it.
    IoStatus put_colored(std::string_view text, Color color);

    // "\nrunning 3 tests (shuffle seed: 42)\n".
    IoStatus run_header(std::size_t count, std::optional<std::uint64_t> shuffle_seed);
    // "test {name} has been running for over 60 seconds\n".
    IoStatus long_running_warning(const TestDescriptor& desc);
    // "{name}: {kind}\n".
    IoStatus listing_line(const TestDescriptor& desc, std::string_view kind);
    // The title, the output blocks in list order, the title again and the sorted names.
    IoStatus section(std::string_view title, const std::vector<TestOutput>& entries);
    // "\ntest result: ok. 1 passed; ...; finished in 0.01s\n\n".
    IoStatus summary(const RunState& state);

  private:
    ConsoleOutput output_;
    bool use_color_;
};

// The two reporters over an output the caller obtained.
std::unique_ptr<ReportFormatter> make_pretty_reporter(ConsoleOutput output,
                                                      const ConsoleSettings& settings);
std::unique_ptr<ReportFormatter> make_terse_reporter(ConsoleOutput output,
                                                     const ConsoleSettings& settings);

// The mode label of a descriptor ("should panic", "compile fail", "compile"), or empty.
std::string_view mode_label(const TestDescriptor& desc);

}  // namespace quarrow::test
