#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/duration_format.hpp"
#include "reports/machine_reports.hpp"

namespace quarrow::test {

namespace {

// A result kept until the document is written at the end of the run.
struct StoredResult {
    TestDescriptor desc;
    TestVerdict verdict;
    Duration duration{0};  // zero when none was measured
    std::string output;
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

void append_system_out(std::string& doc, const std::string& output) {
    doc += "<system-out>";
    doc += cdata_wrap(output);
    doc += "</system-out>";
}

void append_testcase(std::string& doc, const StoredResult& result, bool show_output) {
    const bool has_output = !result.output.empty();
    switch (result.verdict.kind) {
        case TestVerdict::Kind::Ok:
            append_testcase_start(doc, result);
            if (has_output && show_output) {
                doc += '>';
                append_system_out(doc, result.output);
                doc += "</testcase>";
            } else {
                doc += "/>";
            }
            return;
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
                append_system_out(doc, result.output);
            }
            doc += "</testcase>";
            return;
        case TestVerdict::Kind::TimeLimitExceeded:
            append_testcase_start(doc, result);
            doc += "><failure type=\"timeout\"/></testcase>";
            return;
        case TestVerdict::Kind::Ignored:
            return;
    }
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
            StoredResult{desc, verdict, exec_time.value_or(Duration{0}), std::string(captured)});
        return {};
    }

    // The rest of the document goes out in one write: it holds no line break before its end.
    FinishOutcome run_finish(const RunState& state) override {
        std::string doc =
            "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\"";
        doc += " failures=\"" + std::to_string(state.failed) + "\"";
        doc += " tests=\"" + std::to_string(state.total) + "\"";
        doc += " skipped=\"" + std::to_string(state.ignored) + "\" >";
        for (const StoredResult& result : results_) {
            append_testcase(doc, result, state.show_output);
        }
        doc += "<system-out/><system-err/></testsuite></testsuites>\n";
        results_.clear();
        return {sink_.write(doc), state.failed == 0};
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
