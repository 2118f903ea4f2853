#include "console/console_output.hpp"

#include <cstdlib>

#include "console/report_writer.hpp"

namespace quarrow::test {

IoStatus ConsoleOutput::write(std::string_view bytes) {
    return terminal_ ? terminal_->write(bytes) : plain_->write(bytes);
}

IoStatus ConsoleOutput::flush() {
    return terminal_ ? terminal_->flush() : plain_->flush();
}

IoStatus ConsoleOutput::set_foreground(Color color) {
    return terminal_ ? terminal_->set_foreground(color) : IoStatus{};
}

IoStatus ConsoleOutput::reset_colors() {
    return terminal_ ? terminal_->reset_colors() : IoStatus{};
}

ConsoleOutput obtain_console_output(ByteSink& sink, const std::optional<std::string>& term,
                                    ConsoleApi* console) {
    if (term) {
        if (auto entry = lookup_terminal(*term)) {
            return ConsoleOutput(std::make_unique<CapabilityTerminal>(sink, std::move(*entry)));
        }
    }
    if (console != nullptr) {
        return ConsoleOutput(std::make_unique<AttributeConsole>(sink, *console));
    }
    return ConsoleOutput(sink);
}

bool decide_use_color(const RunOptions& options, const ByteSink& sink) {
    if (options.list) {
        return false;
    }
    switch (options.color) {
        case ColorMode::Always:
            return true;
        case ColorMode::Never:
            return false;
        case ColorMode::Auto:
            break;
    }
    return !options.no_capture && sink.is_terminal();
}

std::unique_ptr<ReportFormatter> make_console_reporter(ReportFormat format, ConsoleOutput output,
                                                       const ConsoleSettings& settings) {
    if (format == ReportFormat::Terse) {
        return make_terse_reporter(std::move(output), settings);
    }
    return make_pretty_reporter(std::move(output), settings);
}

std::unique_ptr<ReportFormatter> make_console_reporter(ReportFormat format, ByteSink& sink,
                                                       const ConsoleSettings& settings) {
    // Without colour the reporters never call the colour operations, so a terminal entry could
    // change nothing: uncoloured runs and every listing skip the database lookup.
    if (!settings.use_color) {
        return make_console_reporter(format, ConsoleOutput(sink), settings);
    }
    std::optional<std::string> term;
    if (const char* value = std::getenv("TERM")) {
        term = value;
    }
    // This platform has no text console with colour attributes: without a terminal entry the
    // output is the plain stream.
    return make_console_reporter(format, obtain_console_output(sink, term, nullptr), settings);
}

}  // namespace quarrow::test
