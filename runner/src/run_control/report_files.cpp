/*
 * Lets a run write several reports through the one formatter it holds. add_report_files creates
 * the wanted files, then replaces the formatter with a ReportFanOut that owns the old one and the
 * files. From then on the run's calls go through each(), except run_finish, which has its own loop
 * because each() returns at the first error.
 */
#include "run_control/report_files.hpp"

#include <string>

#include "internal/file_sink.hpp"
#include "reports/machine_reports.hpp"

namespace quarrow::test {

void ReportFanOut::add_file(std::unique_ptr<ByteSink> sink,
                            std::unique_ptr<ReportFormatter> report) {
    // FileReport declares the sink first, so it is destroyed last. Moving the pointer leaves the
    // sink itself where it is, so the report's reference to it stays good.
    files_.push_back(FileReport{std::move(sink), std::move(report)});
}

template <typename Operation>
IoStatus ReportFanOut::each(Operation operation) {
    QUARROW_TRY_IO(operation(*console_));
    for (FileReport& file : files_) {
        QUARROW_TRY_IO(operation(*file.report));
    }
    return {};
}

IoStatus ReportFanOut::discovery_start() {
    return each([](ReportFormatter& report) { return report.discovery_start(); });
}

IoStatus ReportFanOut::test_discovered(const TestDescriptor& desc, std::string_view kind) {
    return each([&](ReportFormatter& report) { return report.test_discovered(desc, kind); });
}

IoStatus ReportFanOut::discovery_finish(const ListSummary& summary) {
    return each([&](ReportFormatter& report) { return report.discovery_finish(summary); });
}

IoStatus ReportFanOut::run_start(std::size_t test_count,
                                 std::optional<std::uint64_t> shuffle_seed) {
    return each(
        [&](ReportFormatter& report) { return report.run_start(test_count, shuffle_seed); });
}

IoStatus ReportFanOut::test_start(const TestDescriptor& desc) {
    return each([&](ReportFormatter& report) { return report.test_start(desc); });
}

IoStatus ReportFanOut::test_timeout(const TestDescriptor& desc) {
    return each([&](ReportFormatter& report) { return report.test_timeout(desc); });
}

IoStatus ReportFanOut::test_result(const TestDescriptor& desc, const TestVerdict& verdict,
                                   const std::optional<Duration>& exec_time,
                                   std::string_view captured, const RunState& state) {
    return each([&](ReportFormatter& report) {
        return report.test_result(desc, verdict, exec_time, captured, state);
    });
}

FinishOutcome ReportFanOut::run_finish(const RunState& state) {
    FinishOutcome outcome = console_->run_finish(state);
    for (FileReport& file : files_) {
        const FinishOutcome finished = file.report->run_finish(state);
        // Testing outcome.io first keeps the earliest error: if both files fail after a good
        // console report, the first file's error is returned.
        if (outcome.io && !finished.io) {
            outcome.io = finished.io;
        }
    }
    return outcome;
}

IoStatus add_report_files(std::unique_ptr<ReportFormatter>& formatter,
                          const ReportFilePaths& paths) {
    struct Wanted {
        const std::optional<std::string>& path;
        std::unique_ptr<ReportFormatter> (*make)(ByteSink&);
    };
    // A test engine's XML file that is also the JUnit file is written once.
    const bool same_xml = paths.test_engine_xml && paths.junit == paths.test_engine_xml;
    // A const object of the path's own type, so the conditional below can refer to either one
    // without copying a string.
    static const std::optional<std::string> none;
    const Wanted wanted[] = {
        {paths.junit, &make_junit_reporter},
        {paths.json, &make_json_reporter},
        {same_xml ? none : paths.test_engine_xml, &make_junit_reporter},
    };
    // Held here until every file has been created, so an error on the second one returns before
    // `formatter` is touched, and the first goes with the list.
    std::vector<std::pair<std::unique_ptr<ByteSink>, std::unique_ptr<ReportFormatter>>> files;
    for (const Wanted& file : wanted) {
        if (!file.path) {
            continue;
        }
        std::unique_ptr<ByteSink> sink;
        QUARROW_TRY_IO(create_file_sink(*file.path, sink));
        std::unique_ptr<ReportFormatter> report = file.make(*sink);
        files.emplace_back(std::move(sink), std::move(report));
    }
    if (files.empty()) {
        return {};
    }
    // `formatter` is null from this move until the assignment below; no step between them returns
    // an I/O error.
    auto fan_out = std::make_unique<ReportFanOut>(std::move(formatter));
    for (auto& [sink, report] : files) {
        fan_out->add_file(std::move(sink), std::move(report));
    }
    formatter = std::move(fan_out);
    return {};
}

}  // namespace quarrow::test
