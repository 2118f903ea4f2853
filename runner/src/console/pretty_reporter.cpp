// The default report: a line per test with its verdict, then the sections and the summary.
#include <string>

#include "console/report_writer.hpp"
#include "internal/duration_format.hpp"

namespace quarrow::test {

namespace {

// "test {name} - {label} ... " or "test {name} ... ", into `text`.
void test_prefix(const TestDescriptor& desc, std::string& text) {
    const std::string_view label = mode_label(desc);
    text.assign("test ").append(desc.name);
    if (!label.empty()) {
        text.append(" - ").append(label);
    }
    text.append(" ... ");
}

// A run calls run_start, then test_start and test_result for the tests, then run_finish; each
// method that prints does so as one operation on out_. In a single-threaded run a test's line is
// built by two operations, the prefix at the start and the verdict at the result. In a
// multithreaded run test_result writes the whole line.
class PrettyReporter final : public ReportFormatter {
  public:
    PrettyReporter(ConsoleOutput output, const ConsoleSettings& settings)
        : out_(std::move(output), settings.use_color),
          time_limits_(settings.time_limits),
          multithreaded_(settings.multithreaded) {}

    IoStatus discovery_start() override { return {}; }

    IoStatus test_discovered(const TestDescriptor& desc, std::string_view kind) override {
        return out_.operation([&] { return out_.listing_line(desc, kind); });
    }

    IoStatus discovery_finish(const ListSummary& summary) override {
        return out_.operation([&] {
            // The blank line sets the totals apart from the names above them, so an empty listing
            // goes without it and prints just "0 tests, 0 benchmarks".
            if (summary.tests != 0 || summary.benchmarks != 0) {
                QUARROW_TRY_IO(out_.put_text("\n"));
            }
            return out_.put_text(count_part(summary.tests, "test") + ", " +
                                 count_part(summary.benchmarks, "benchmark") + "\n");
        });
    }

    IoStatus run_start(std::size_t test_count, std::optional<std::uint64_t> seed) override {
        return out_.operation([&] { return out_.run_header(test_count, seed); });
    }

    IoStatus test_start(const TestDescriptor& desc) override {
        // With several tests in progress, another test's result could land between this prefix and
        // its verdict, so the prefix waits for test_result.
        if (multithreaded_) {
            return {};
        }
        // Written now, alone: the user sees which test runs.
        return out_.operation([&] {
            test_prefix(desc, prefix_);
            return out_.put_text(prefix_);
        });
    }

    IoStatus test_timeout(const TestDescriptor& desc) override {
        return out_.operation([&] { return out_.long_running_warning(desc); });
    }

    IoStatus test_result(const TestDescriptor& desc, const TestVerdict& verdict,
                         const std::optional<Duration>& exec_time, std::string_view,
                         const RunState&) override {
        return out_.operation([&] {
            // test_start wrote nothing in this mode. The prefix joins the verdict in one
            // operation, which keeps the line in one piece, as in "test a - should panic ... ok".
            if (multithreaded_) {
                test_prefix(desc, prefix_);
                QUARROW_TRY_IO(out_.put_text(prefix_));
            }
            QUARROW_TRY_IO(verdict_word(desc, verdict));
            // This test is also what lets time_suffix dereference time_limits_ without checking
            // it.
            if (time_limits_ && exec_time) {
                QUARROW_TRY_IO(time_suffix(desc, *exec_time));
            }
            return out_.put_text("\n");
        });
    }

    FinishOutcome run_finish(const RunState& state) override {
        // The second value depends on the failed count alone: an I/O error while printing shows up
        // in the first value and does not turn a passing run into a failed one.
        return {out_.operation([&] { return finish(state); }), state.failed == 0};
    }

  private:
    // Only a count of exactly 1 is singular: 0 gives "0 tests", 1 gives "1 test".
    static std::string count_part(std::size_t count, std::string_view word) {
        return std::to_string(count) + " " + std::string(word) + (count == 1 ? "" : "s");
    }

    IoStatus verdict_word(const TestDescriptor& desc, const TestVerdict& verdict) {
        switch (verdict.kind) {
            case TestVerdict::Kind::Ok:
                return out_.put_colored("ok", colors::green);
            case TestVerdict::Kind::Failed:
            case TestVerdict::Kind::FailedWithMessage:
                return out_.put_colored("FAILED", colors::red);
            case TestVerdict::Kind::Ignored:
                // The message is part of the coloured text, so an ignored test with the message
                // "slow" shows "ignored, slow" wholly in yellow.
                if (desc.ignore_message) {
                    return out_.put_colored("ignored, " + std::string(*desc.ignore_message),
                                            colors::yellow);
                }
                return out_.put_colored("ignored", colors::yellow);
            case TestVerdict::Kind::TimeLimitExceeded:
                return out_.put_colored("FAILED (time limit exceeded)", colors::red);
        }
        return {};
    }

    IoStatus time_suffix(const TestDescriptor& desc, Duration exec_time) {
        const std::string text = " <" + format_test_time(exec_time) + ">";
        // The limits affect nothing but the colour, so an uncoloured run prints the same suffix
        // without looking them up.
        if (out_.use_color()) {
            const DurationLimits levels = limits_for(*time_limits_, desc.test_type);
            // Both limits are inclusive, and critical goes first because a time past it would
            // normally pass the warn test too. With warn at 500 ms and critical at 1 s, 700 ms is
            // yellow and exactly 1 s is red.
            if (exec_time >= levels.critical) {
                return out_.put_colored(text, colors::red);
            }
            if (exec_time >= levels.warn) {
                return out_.put_colored(text, colors::yellow);
            }
        }
        return out_.put_text(text);
    }

    IoStatus finish(const RunState& state) {
        if (state.show_output) {
            QUARROW_TRY_IO(out_.section("successes", state.successes));
        }
        if (state.failed != 0) {
            // section prints its title twice even for an empty list, so each kind of failure is
            // checked first: a run whose failures are all in time_limit_failures gets no bare
            // "failures" heading. The successes above have no such check and show their headings
            // even when there are none.
            if (!state.failures.empty()) {
                QUARROW_TRY_IO(out_.section("failures", state.failures));
            }
            if (!state.time_limit_failures.empty()) {
                QUARROW_TRY_IO(
                    out_.section("failures (time limit exceeded)", state.time_limit_failures));
            }
        }
        return out_.summary(state);
    }

    ReportWriter out_;
    std::optional<TimeLimits> time_limits_;
    bool multithreaded_;
    std::string prefix_;  // reused: building a prefix allocates nothing after the first
};

}  // namespace

std::unique_ptr<ReportFormatter> make_pretty_reporter(ConsoleOutput output,
                                                      const ConsoleSettings& settings) {
    return std::make_unique<PrettyReporter>(std::move(output), settings);
}

}  // namespace quarrow::test
