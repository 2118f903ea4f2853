// The compact report: a character per passing or ignored test, a line per failure, progress
// marks, then the sections and the summary.
#include <string>

#include "console/report_writer.hpp"

namespace quarrow::test {

namespace {

// Result characters on one line before its progress mark.
constexpr std::size_t line_width = 87;

// Three counters drive the progress marks: progress_total_ is set by run_start, progress_done_
// counts every result so far, and progress_column_ counts the characters on the current line.
// run_start has to come before the first result, or the marks would show a total of 0.
class TerseReporter final : public ReportFormatter {
  public:
    TerseReporter(ConsoleOutput output, const ConsoleSettings& settings)
        : out_(std::move(output), settings.use_color) {}

    IoStatus discovery_start() override { return {}; }

    IoStatus test_discovered(const TestDescriptor& desc, std::string_view kind) override {
        return out_.operation([&] { return out_.listing_line(desc, kind); });
    }

    IoStatus discovery_finish(const ListSummary&) override { return {}; }

    IoStatus run_start(std::size_t test_count, std::optional<std::uint64_t> seed) override {
        progress_total_ = test_count;
        return out_.operation([&] { return out_.run_header(test_count, seed); });
    }

    IoStatus test_start(const TestDescriptor&) override { return {}; }

    IoStatus test_timeout(const TestDescriptor& desc) override {
        return out_.operation([&] { return out_.long_running_warning(desc); });
    }

    IoStatus test_result(const TestDescriptor& desc, const TestVerdict& verdict,
                         const std::optional<Duration>&, std::string_view,
                         const RunState&) override {
        // The return type is spelled out because a lambda cannot deduce one from the bare braces
        // at its end.
        return out_.operation([&]() -> IoStatus {
            switch (verdict.kind) {
                case TestVerdict::Kind::Ok:
                    return result_character(".", colors::green);
                case TestVerdict::Kind::Ignored:
                    return result_character("i", colors::yellow);
                case TestVerdict::Kind::Failed:
                case TestVerdict::Kind::FailedWithMessage:
                case TestVerdict::Kind::TimeLimitExceeded:
                    return failure_line(desc);
            }
            return {};
        });
    }

    FinishOutcome run_finish(const RunState& state) override {
        return {out_.operation([&] { return finish(state); }), state.failed == 0};
    }

  private:
    IoStatus result_character(std::string_view character, Color color) {
        QUARROW_TRY_IO(out_.put_colored(character, color));
        ++progress_done_;
        ++progress_column_;
        // The column goes back to 0 after each mark, so the test first holds at 87 characters. In
        // a run of 200 passing tests the marks are " 87/200" and " 174/200", and the last 26 dots
        // get none.
        if (progress_column_ % (line_width + 1) == line_width) {
            return progress_mark();
        }
        return {};
    }

    IoStatus failure_line(const TestDescriptor& desc) {
        // Ends a started line of characters so that the failure has a line of its own. The mark is
        // written before this failure is counted: five passes and then a failure in a run of 10
        // give "..... 5/10", then the failure line. At column 0 there is nothing to end.
        if (progress_column_ != 0) {
            QUARROW_TRY_IO(progress_mark());
        }
        ++progress_done_;
        QUARROW_TRY_IO(out_.put_text(std::string(desc.name) + " --- "));
        QUARROW_TRY_IO(out_.put_colored("FAILED", colors::red));
        return out_.put_text("\n");
    }

    IoStatus progress_mark() {
        QUARROW_TRY_IO(out_.put_text(" " + std::to_string(progress_done_) + "/" +
                                     std::to_string(progress_total_) + "\n"));
        progress_column_ = 0;
        return {};
    }

    // The last line of characters may still be open here. The leading newline of the section
    // headings and of the summary ends it, so no progress mark is needed.
    IoStatus finish(const RunState& state) {
        if (state.show_output) {
            QUARROW_TRY_IO(out_.section("successes", state.successes));
        }
        if (state.failed != 0) {
            QUARROW_TRY_IO(out_.section("failures", state.failures));
        }
        QUARROW_TRY_IO(out_.summary(state));
        // Applies to a run of exactly one test that was ignored with a message, where the lone "i"
        // would not say why. The size is tested before front() is called, since front() on an
        // empty list is undefined.
        if (progress_total_ == 1 && state.ignored_tests.size() == 1 &&
            state.ignored_tests.front().desc.ignore_message) {
            const TestDescriptor& desc = state.ignored_tests.front().desc;
            return out_.put_text("test: " + std::string(desc.name) +
                                 ", ignore_message: " + std::string(*desc.ignore_message) + "\n\n");
        }
        return {};
    }

    ReportWriter out_;
    std::size_t progress_done_ = 0;
    std::size_t progress_column_ = 0;
    std::size_t progress_total_ = 0;
};

}  // namespace

std::unique_ptr<ReportFormatter> make_terse_reporter(ConsoleOutput output,
                                                     const ConsoleSettings& settings) {
    return std::make_unique<TerseReporter>(std::move(output), settings);
}

}  // namespace quarrow::test
