/*
 * Decides where console text goes and sends each call there: through a colour terminal when there
 * is one, else straight to a gathering sink, where colour requests succeed without effect. Both
 * routes end in a GatheringSink over the caller's sink, so text and anything the terminal writes
 * to that sink keep their order. Reporters bracket each report operation with begin_operation and
 * end_operation, and the sink between them turns many small writes into few.
 */
#include "console/console_output.hpp"

#include "console/report_writer.hpp"

namespace quarrow::test {

// plain_ borrows the sink that gathering_ owns. It can read gathering_ here because that member is
// declared first, and it stays valid when the output is moved because the sink lives on the heap.
ConsoleOutput::ConsoleOutput(ByteSink& plain)
    : gathering_(std::make_unique<GatheringSink>(plain)), plain_(gathering_.get()) {}

IoStatus ConsoleOutput::write(std::string_view bytes) {
    return terminal_ ? terminal_->write(bytes) : plain_->write(bytes);
}

IoStatus ConsoleOutput::flush() {
    // Passing the flush on would reach GatheringSink::flush, which writes out what is held and so
    // splits the operation into several writes.
    if (gathering_ && gathering_->holding()) {
        return {};
    }
    return terminal_ ? terminal_->flush() : plain_->flush();
}

IoStatus ConsoleOutput::set_foreground(Color color) {
    return terminal_ ? terminal_->set_foreground(color) : IoStatus{};
}

IoStatus ConsoleOutput::reset_colors() {
    return terminal_ ? terminal_->reset_colors() : IoStatus{};
}

void ConsoleOutput::begin_operation() {
    if (gathering_) {
        gathering_->begin();
    }
}

IoStatus ConsoleOutput::end_operation(bool completed) {
    if (!gathering_) {
        return {};
    }
    if (!completed) {
        gathering_->discard();
        return {};
    }
    return gathering_->end();
}

ConsoleOutput obtain_console_output(ByteSink& sink, const std::optional<std::string>& term,
                                    ConsoleApi* console) {
    if (term) {
        if (auto entry = lookup_terminal(*term)) {
            auto gathering = std::make_unique<GatheringSink>(sink);
            // The terminal is given the sink by reference, so both go into the same ConsoleOutput,
            // which destroys the terminal before the sink.
            auto terminal = std::make_unique<CapabilityTerminal>(*gathering, std::move(*entry));
            return ConsoleOutput(std::move(gathering), std::move(terminal));
        }
    }
    if (console != nullptr) {
        auto gathering = std::make_unique<GatheringSink>(sink);
        auto terminal = std::make_unique<AttributeConsole>(*gathering, *console);
        return ConsoleOutput(std::move(gathering), std::move(terminal));
    }
    return ConsoleOutput(sink);
}

bool decide_use_color(const RunOptions& options, const ByteSink& sink) {
    // Tested before the mode, so that even Always leaves a listing uncoloured.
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
    // This platform has no text console with colour attributes: without a terminal entry the
    // output is the plain stream.
    return make_console_reporter(
        format, obtain_console_output(sink, settings.terminal_type, nullptr), settings);
}

}  // namespace quarrow::test
