#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/duration_format.hpp"
#include "internal/utf8.hpp"
#include "reports/machine_reports.hpp"

namespace quarrow::test {

namespace {

// A result kept until the document is written at the end of the run. A small captured output is
// kept with it; a large one is not copied: the run state's lists hold it, in the order the results
// arrived, when the document is written.
struct StoredResult {
    TestDescriptor desc;
    TestVerdict verdict;
    Duration duration{0};  // zero when none was measured
    std::size_t output_size = 0;
    std::string small_output;
};

// Outputs up to this size are copied into the stored result.
constexpr std::size_t kCopiedOutput = std::size_t{64} * 1024;

// The document so far goes to the sink once it holds this much.
constexpr std::size_t kHeld = std::size_t{64} * 1024;
// Captured output is escaped in pieces of this size.
constexpr std::size_t kPiece = std::size_t{64} * 1024;

// Writes the document to the sink in parts, so that captured output is never copied whole.
class DocumentWriter {
  public:
    explicit DocumentWriter(ByteSink& sink) : sink_(sink) {}
    std::string& doc() { return doc_; }
    IoStatus spill() {
        if (doc_.size() < kHeld) {
            return {};
        }
        return flush();
    }
    IoStatus flush() {
        const IoStatus written = sink_.write(doc_);
        doc_.clear();
        return written;
    }

  private:
    ByteSink& sink_;
    std::string doc_;
};

void append_testcase_start(std::string& doc, const StoredResult& result) {
    const JunitNames names = junit_names(result.desc.name, result.desc.test_type);
    doc += "<testcase classname=\"";
    doc += xml_attribute_escape(names.classname);
    doc += "\" name=\"";
    doc += xml_attribute_escape(names.name);
    doc += "\" time=\"";
    doc += format_seconds_shortest(result.duration);
    doc += '"';
}

IoStatus append_system_out(DocumentWriter& writer, std::string_view output) {
    writer.doc() += "<system-out>";
    CdataWriter cdata(writer.doc());
    for (std::string_view rest = output; !rest.empty();) {
        const std::size_t end = utf8_piece_end(rest, kPiece);
        cdata.add(rest.substr(0, end));
        rest.remove_prefix(end);
        QUARROW_TRY_IO(writer.spill());
    }
    cdata.finish();
    writer.doc() += "</system-out>";
    return {};
}

IoStatus append_testcase(DocumentWriter& writer, const StoredResult& result,
                         std::string_view output, bool show_output) {
    std::string& doc = writer.doc();
    const bool has_output = !output.empty();
    switch (result.verdict.kind) {
        case TestVerdict::Kind::Ok:
            append_testcase_start(doc, result);
            if (has_output && show_output) {
                doc += '>';
                QUARROW_TRY_IO(append_system_out(writer, output));
                doc += "</testcase>";
            } else {
                doc += "/>";
            }
            return writer.spill();
        case TestVerdict::Kind::Failed:
        case TestVerdict::Kind::FailedWithMessage:
            append_testcase_start(doc, result);
            if (result.verdict.kind == TestVerdict::Kind::Failed) {
                doc += "><failure type=\"assert\"/>";
            } else {
                doc += "><failure message=\"";
                doc += xml_attribute_escape(result.verdict.message);
                doc += "\" type=\"assert\"/>";
            }
            if (has_output) {
                QUARROW_TRY_IO(append_system_out(writer, output));
            }
            doc += "</testcase>";
            return writer.spill();
        case TestVerdict::Kind::TimeLimitExceeded:
            append_testcase_start(doc, result);
            doc += "><failure type=\"timeout\"/></testcase>";
            return writer.spill();
        case TestVerdict::Kind::Ignored:
            return {};
    }
    return {};
}

// The captured output of a result, from the run state's entry that the run loop made for it
// (the successes list holds passes only with --show-output; a failure's entry may end in a note
// that the document does not show).
std::string_view output_of(const StoredResult& result, const std::vector<TestOutput>& list,
                           std::size_t& next) {
    const TestOutput* entry_found = next < list.size() ? &list[next++] : nullptr;
    if (result.output_size <= kCopiedOutput) {
        return result.small_output;
    }
    if (entry_found == nullptr) {
        return {};
    }
    const TestOutput& entry = *entry_found;
    if (entry.desc.name != result.desc.name || entry.output.size() < result.output_size) {
        return {};
    }
    return std::string_view(entry.output).substr(0, result.output_size);
}

class JunitReporter final : public ReportFormatter {
  public:
    explicit JunitReporter(ByteSink& sink) : sink_(sink) {}

    // Listing is done by the pretty formatter whenever this format is chosen.
    IoStatus discovery_start() override { return {}; }
    IoStatus test_discovered(const TestDescriptor&, std::string_view) override { return {}; }
    IoStatus discovery_finish(const ListSummary&) override { return {}; }

    IoStatus run_start(std::size_t, std::optional<std::uint64_t>) override {
        return sink_.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    }

    IoStatus test_start(const TestDescriptor&) override { return {}; }
    IoStatus test_timeout(const TestDescriptor&) override { return {}; }

    IoStatus test_result(const TestDescriptor& desc, const TestVerdict& verdict,
                         const std::optional<Duration>& exec_time, std::string_view captured,
                         const RunState&) override {
        results_.push_back(
            StoredResult{desc, verdict, exec_time.value_or(Duration{0}), captured.size(),
                         captured.size() <= kCopiedOutput ? std::string(captured) : std::string()});
        return {};
    }

    // The rest of the document holds no line break before its end; it goes out in parts of
    // about 64 KiB.
    FinishOutcome run_finish(const RunState& state) override {
        DocumentWriter writer(sink_);
        std::string& doc = writer.doc();
        doc = "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\"";
        doc += " failures=\"" + std::to_string(state.failed) + "\"";
        doc += " tests=\"" + std::to_string(state.total) + "\"";
        doc += " skipped=\"" + std::to_string(state.ignored) + "\" >";
        std::size_t next_success = 0;
        std::size_t next_failure = 0;
        for (const StoredResult& result : results_) {
            std::string_view output = result.small_output;
            if (result.verdict.kind == TestVerdict::Kind::Ok && state.show_output) {
                output = output_of(result, state.successes, next_success);
            } else if (result.verdict.kind == TestVerdict::Kind::Failed ||
                       result.verdict.kind == TestVerdict::Kind::FailedWithMessage) {
                output = output_of(result, state.failures, next_failure);
            }
            if (IoStatus io = append_testcase(writer, result, output, state.show_output); !io) {
                return {io, state.failed == 0};
            }
        }
        doc += "<system-out/><system-err/></testsuite></testsuites>\n";
        results_.clear();
        return {writer.flush(), state.failed == 0};
    }

  private:
    ByteSink& sink_;
    std::vector<StoredResult> results_;
};

}  // namespace

std::unique_ptr<ReportFormatter> make_junit_reporter(ByteSink& sink) {
    return std::make_unique<JunitReporter>(sink);
}

}  // namespace quarrow::test
