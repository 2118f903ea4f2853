/*
 * Turns test data into the lines and blocks of a report and writes them through put_text and
 * put_colored, which are the only functions here that touch the output. The larger pieces are
 * sequences of those two calls, and each stops at the first error and returns it. Callers run them
 * inside ReportWriter::operation, which makes the many flushes here cost nothing until the
 * operation ends.
 */
#include "console/report_writer.hpp"

#include <algorithm>
#include <string>

#include "internal/duration_format.hpp"
#include "internal/utf8.hpp"

namespace quarrow::test {

IoStatus ReportWriter::put_text(std::string_view text) {
    QUARROW_TRY_IO(output_.write(text));
    return output_.flush();
}

IoStatus ReportWriter::put_colored(std::string_view text, Color color) {
    if (use_color_) {
        QUARROW_TRY_IO(output_.set_foreground(color));
    }
    QUARROW_TRY_IO(output_.write(text));
    // The reset comes before the flush, so the flush covers the whole coloured stretch and later
    // text starts in the default colours.
    if (use_color_) {
        QUARROW_TRY_IO(output_.reset_colors());
    }
    return output_.flush();
}

IoStatus ReportWriter::run_header(std::size_t count, std::optional<std::uint64_t> shuffle_seed) {
    std::string text = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
    if (shuffle_seed) {
        text += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
    }
    text += "\n";
    return put_text(text);
}

IoStatus ReportWriter::long_running_warning(const TestDescriptor& desc) {
    return put_text("test " + std::string(desc.name) + " has been running for over 60 seconds\n");
}

IoStatus ReportWriter::listing_line(const TestDescriptor& desc, std::string_view kind) {
    return put_text(std::string(desc.name) + ": " + std::string(kind) + "\n");
}

// Entries without output get no block but still appear among the names. With a and b in the list
// and output only from b, there is one block for b, then both names.
IoStatus ReportWriter::section(std::string_view title, const std::vector<TestOutput>& entries) {
    const std::string heading = "\n" + std::string(title) + ":\n";
    QUARROW_TRY_IO(put_text(heading));

    // The blocks go out piece by piece: a test's output may be larger than what the runner can
    // afford to copy.
    const bool any_output =
        std::any_of(entries.begin(), entries.end(),
                    [](const TestOutput& entry) { return !entry.output.empty(); });
    // Separates the title from the first block; without blocks the second heading brings its own
    // blank line.
    if (any_output) {
        QUARROW_TRY_IO(put_text("\n"));
    }
    for (const TestOutput& entry : entries) {
        if (entry.output.empty()) {
            continue;
        }
        QUARROW_TRY_IO(put_text("---- " + std::string(entry.desc.name) + " stdout ----\n"));
        constexpr std::size_t kPiece = std::size_t{64} * 1024;
        // The same end bounds the piece and advances rest, so no byte is skipped or written twice.
        // The loop finishes only because end is above zero while rest is not empty.
        for (std::string_view rest = entry.output; !rest.empty();) {
            const std::size_t end = utf8_piece_end(rest, kPiece);
            QUARROW_TRY_IO(put_text(utf8_lossy(rest.substr(0, end))));
            rest.remove_prefix(end);
        }
        QUARROW_TRY_IO(put_text("\n"));
    }

    QUARROW_TRY_IO(put_text(heading));
    // string_view compares as unsigned bytes, which is the order the names are listed in.
    std::vector<std::string_view> names;
    names.reserve(entries.size());
    // The entries are taken by reference, so the views do not point into a loop copy. A name that
    // occurs twice is listed twice.
    for (const TestOutput& entry : entries) {
        names.push_back(entry.desc.name);
    }
    std::sort(names.begin(), names.end());
    for (std::string_view name : names) {
        QUARROW_TRY_IO(put_text("    " + std::string(name) + "\n"));
    }
    return {};
}

IoStatus ReportWriter::summary(const RunState& state) {
    QUARROW_TRY_IO(put_text("\ntest result: "));
    if (state.failed == 0) {
        QUARROW_TRY_IO(put_colored("ok", colors::green));
    } else {
        QUARROW_TRY_IO(put_colored("FAILED", colors::red));
    }
    QUARROW_TRY_IO(put_text(". " + std::to_string(state.passed) + " passed; " +
                            std::to_string(state.failed) + " failed; " +
                            std::to_string(state.ignored) + " ignored; " +
                            std::to_string(state.measured) + " measured; " +
                            std::to_string(state.filtered_out) + " filtered out"));
    // Without a measured time the line ends after "filtered out".
    if (state.exec_time) {
        QUARROW_TRY_IO(put_text("; finished in " + format_run_time(*state.exec_time)));
    }
    return put_text("\n\n");
}

// The first match wins: an ignored test gets no label even if it should panic, and a test with
// both compile_fail and no_run set is labelled "compile fail".
std::string_view mode_label(const TestDescriptor& desc) {
    if (desc.ignore) {
        return {};
    }
    if (desc.should_panic.kind != ShouldPanic::Kind::No) {
        return "should panic";
    }
    if (desc.compile_fail) {
        return "compile fail";
    }
    if (desc.no_run) {
        return "compile";
    }
    return {};
}

}  // namespace quarrow::test
