/*
 * Reports a listing or a run as JSON, one object per line. Each reporter callback builds a fresh
 * record, adds members in output order and writes it to the shared sink before returning, so
 * nothing is kept between events. Text values are decoded and escaped on the way in, except a very
 * large captured output, which the record only refers to and converts while writing. Errors from
 * the sink travel back as the callback's result.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/duration_format.hpp"
#include "internal/utf8.hpp"
#include "reports/machine_reports.hpp"

namespace quarrow::test {

namespace {

// One JSON object on one line, members in the order they are added.
class JsonRecord {
  public:
    JsonRecord& text(std::string_view key, std::string_view value) {
        // Decoding first keeps the line valid JSON whatever bytes the value holds; well-formed
        // UTF-8 passes unchanged.
        return raw(key, "\"" + json_escape(utf8_lossy(value)) + "\"");
    }
    JsonRecord& number(std::string_view key, std::uint64_t value) {
        return raw(key, std::to_string(value));
    }
    JsonRecord& boolean(std::string_view key, bool value) {
        return raw(key, value ? "true" : "false");
    }
    // Added without quotes, so the formatted duration must itself be a valid JSON number.
    JsonRecord& duration(std::string_view key, Duration value) {
        return raw(key, format_seconds_shortest(value));
    }

    // A text member that may be huge (captured output): beyond a size the runner does not copy
    // whole, it is escaped piece by piece as the line is written. Only one per record.
    JsonRecord& long_text(std::string_view key, std::string_view value) {
        // Up to 1 MiB the value takes the ordinary path and the line still goes out in one write.
        if (value.size() <= kOneWrite) {
            return text(key, value);
        }
        // The opening quote must be added before has_long_ is set, while raw still targets line_.
        // The closing quote starts tail_, and later members follow it there. Only a view is
        // stored, so the value must outlive write_to.
        raw(key, "\"");
        long_value_ = value;
        has_long_ = true;
        tail_ = "\"";
        return *this;
    }

    // The whole line, handed to the sink in one write so that nothing another writer puts on
    // the same stream can land inside it (a line with a long text: in pieces).
    IoStatus write_to(ByteSink& sink) {
        // Call this once per record, since it appends the closing brace to the stored text. At
        // least one member must have been added, because the opening brace comes with the first.
        if (!has_long_) {
            line_ += " }\n";
            return sink.write(line_);
        }
        QUARROW_TRY_IO(sink.write(line_));
        for (std::string_view rest = long_value_; !rest.empty();) {
            // Cutting at a fixed offset could split a UTF-8 sequence, and each half would then
            // decode to a replacement character. A value of 1,100,000 bytes takes at least 17
            // pieces.
            const std::size_t end = utf8_piece_end(rest, kPiece);
            QUARROW_TRY_IO(sink.write(json_escape(utf8_lossy(rest.substr(0, end)))));
            rest.remove_prefix(end);
        }
        tail_ += " }\n";
        return sink.write(tail_);
    }

  private:
    static constexpr std::size_t kOneWrite = std::size_t{1} << 20U;
    // Must stay above 16, the smallest limit utf8_piece_end accepts.
    static constexpr std::size_t kPiece = std::size_t{64} * 1024;

    // Adds a member whose value is already JSON; neither key nor value is escaped here, so keys
    // must be plain literals. The first member opens the object, the others get a comma.
    JsonRecord& raw(std::string_view key, std::string_view value) {
        std::string& out = has_long_ ? tail_ : line_;
        out += first_ ? "{ \"" : ", \"";
        first_ = false;
        out += key;
        out += "\": ";
        out += value;
        return *this;
    }

    std::string line_;
    bool first_ = true;
    // The long text and what follows it.
    std::string_view long_value_;
    bool has_long_ = false;
    std::string tail_;
};

// Folds the three failing kinds into one event name; test_result tells them apart with an extra
// "message" or "reason" member.
std::string_view result_event(TestVerdict::Kind kind) {
    switch (kind) {
        case TestVerdict::Kind::Ok:
            return "ok";
        case TestVerdict::Kind::Ignored:
            return "ignored";
        case TestVerdict::Kind::Failed:
        case TestVerdict::Kind::FailedWithMessage:
        case TestVerdict::Kind::TimeLimitExceeded:
            break;
    }
    return "failed";
}

class JsonReporter final : public ReportFormatter {
  public:
    // Keeps a reference, so the sink must outlive the reporter.
    explicit JsonReporter(ByteSink& sink) : sink_(sink) {}

    IoStatus discovery_start() override {
        return JsonRecord().text("type", "suite").text("event", "discovery").write_to(sink_);
    }

    IoStatus test_discovered(const TestDescriptor& desc, std::string_view kind) override {
        return JsonRecord()
            .text("type", kind)
            .text("event", "discovered")
            .text("name", desc.name)
            .boolean("ignore", desc.ignore)
            .text("ignore_message", desc.ignore_message.value_or(""))
            .text("source_path", desc.source_path)
            .number("start_line", desc.start_line)
            .number("start_col", desc.start_col)
            .number("end_line", desc.end_line)
            .number("end_col", desc.end_col)
            .write_to(sink_);
    }

    IoStatus discovery_finish(const ListSummary& summary) override {
        return JsonRecord()
            .text("type", "suite")
            .text("event", "completed")
            .number("tests", summary.tests)
            .number("benchmarks", summary.benchmarks)
            .number("total", summary.tests + summary.benchmarks)
            .number("ignored", summary.ignored)
            .write_to(sink_);
    }

    IoStatus run_start(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) override {
        JsonRecord record;
        record.text("type", "suite").text("event", "started").number("test_count", test_count);
        // Without a seed the member is left out, not written as null.
        if (shuffle_seed) {
            record.number("shuffle_seed", *shuffle_seed);
        }
        return record.write_to(sink_);
    }

    IoStatus test_start(const TestDescriptor& desc) override { return test_event(desc, "started"); }

    IoStatus test_timeout(const TestDescriptor& desc) override {
        return test_event(desc, "timeout");
    }

    IoStatus test_result(const TestDescriptor& desc, const TestVerdict& verdict,
                         const std::optional<Duration>& exec_time, std::string_view captured,
                         const RunState& state) override {
        JsonRecord record;
        record.text("type", "test")
            .text("name", desc.name)
            .text("event", result_event(verdict.kind));
        if (exec_time) {
            record.duration("exec_time", *exec_time);
        }
        // Passing tests show their output only on request; failed and ignored ones show it
        // whenever there is some. The record is written before this method returns, so holding a
        // view of `captured` is fine.
        if (!captured.empty() && (state.show_output || verdict.kind != TestVerdict::Kind::Ok)) {
            record.long_text("stdout", captured);
        }
        // At most one "message" is written: the failure text, or the reason for ignoring when the
        // descriptor has one.
        if (verdict.kind == TestVerdict::Kind::FailedWithMessage) {
            record.text("message", verdict.message);
        } else if (verdict.kind == TestVerdict::Kind::Ignored && desc.ignore_message) {
            record.text("message", *desc.ignore_message);
        }
        if (verdict.kind == TestVerdict::Kind::TimeLimitExceeded) {
            record.text("reason", "time limit exceeded");
        }
        return record.write_to(sink_);
    }

    FinishOutcome run_finish(const RunState& state) override {
        JsonRecord record;
        record.text("type", "suite")
            .text("event", state.failed == 0 ? "ok" : "failed")
            .number("passed", state.passed)
            .number("failed", state.failed)
            .number("ignored", state.ignored)
            .number("measured", state.measured)
            .number("filtered_out", state.filtered_out);
        if (state.exec_time) {
            record.duration("exec_time", *state.exec_time);
        }
        // Success depends on the failure count alone, so a write error shows up only in the I/O
        // status.
        return {record.write_to(sink_), state.failed == 0};
    }

  private:
    IoStatus test_event(const TestDescriptor& desc, std::string_view event) {
        return JsonRecord()
            .text("type", "test")
            .text("event", event)
            .text("name", desc.name)
            .write_to(sink_);
    }

    ByteSink& sink_;
};

}  // namespace

std::unique_ptr<ReportFormatter> make_json_reporter(ByteSink& sink) {
    return std::make_unique<JsonReporter>(sink);
}

}  // namespace quarrow::test
