// The report files of a run (QUARROW_TEST_JUNIT_FILE, QUARROW_TEST_JSON_FILE, XML_OUTPUT_FILE),
// written beside the console report by one formatter that hands every call to each report.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "internal/io_status.hpp"
#include "model/environment.hpp"
#include "model/report_formatter.hpp"

namespace quarrow::test {

// Hands each call to the console report first, then to each file's report in turn, stopping at
// the first I/O error, as one report would. run_finish is the exception: it finishes every report,
// also after one of them failed, so that every file is complete as far as it can be written
// whenever the run is finished; it returns the first error and the console report's success flag.
class ReportFanOut final : public ReportFormatter {
  public:
    explicit ReportFanOut(std::unique_ptr<ReportFormatter> console)
        : console_(std::move(console)) {}

    // A report written to a file; the report borrows the sink, which it is destroyed before.
    void add_file(std::unique_ptr<ByteSink> sink, std::unique_ptr<ReportFormatter> report);

    IoStatus discovery_start() override;
    IoStatus test_discovered(const TestDescriptor& desc, std::string_view kind) override;
    IoStatus discovery_finish(const ListSummary& summary) override;
    IoStatus run_start(std::size_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
    IoStatus test_start(const TestDescriptor& desc) override;
    IoStatus test_timeout(const TestDescriptor& desc) override;
    IoStatus test_result(const TestDescriptor& desc, const TestVerdict& verdict,
                         const std::optional<Duration>& exec_time, std::string_view captured,
                         const RunState& state) override;
    FinishOutcome run_finish(const RunState& state) override;

  private:
    struct FileReport {
        std::unique_ptr<ByteSink> sink;
        std::unique_ptr<ReportFormatter> report;
    };
    // Calls `operation` on every report in order until one fails.
    template <typename Operation>
    IoStatus each(Operation operation);

    std::unique_ptr<ReportFormatter> console_;
    std::vector<FileReport> files_;
};

// The run's formatter: `console` alone when `paths` names no file, else a ReportFanOut over it and
// one report per file, each file created (truncated) now. A file that cannot be created is an
// I/O error, and `formatter` is then left as it was.
IoStatus add_report_files(std::unique_ptr<ReportFormatter>& formatter,
                          const ReportFilePaths& paths);

}  // namespace quarrow::test
