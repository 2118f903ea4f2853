// The runner's entry: parse, then list or run, and end the process with the run's status.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "console/console_output.hpp"
#include "internal/file_sink.hpp"
#include "internal/io.hpp"
#include "internal/stdout_diversion.hpp"
#include "internal/utf8.hpp"
#include "quarrow/test.hpp"
#include "reports/machine_reports.hpp"
#include "run_control/entry.hpp"
#include "run_control/report_files.hpp"
#include "run_control/run_loop.hpp"
#include "run_control/termination_signals.hpp"
#include "run_control/test_engine.hpp"

namespace quarrow::test {

namespace {

IoStatus open_log(const std::optional<std::string>& path, std::unique_ptr<ByteSink>& log) {
    if (!path) {
        return {};
    }
    return create_file_sink(*path, log);
}

// Ends the process at once, with nothing more reported: workers may still be running, so no
// static destructor may run.
[[noreturn]] void exit_failed() {
    end_failed_run();
}

[[noreturn]] void exit_io_error(const IoError& error) {
    write_stderr("error: io error when listing tests: " + error.describe() + "\n");
    exit_failed();
}

std::unique_ptr<ReportFormatter> listing_formatter(const RunOptions& options) {
    switch (options.format) {
        case ReportFormat::Json:
            return make_json_reporter(standard_output());
        case ReportFormat::Terse:
            return make_console_reporter(ReportFormat::Terse, standard_output(), {});
        case ReportFormat::Pretty:
        case ReportFormat::Junit:
            break;
    }
    return make_console_reporter(ReportFormat::Pretty, standard_output(), {});
}

std::unique_ptr<ReportFormatter> run_formatter(const RunOptions& options, bool multithreaded,
                                               const EnvironmentLookup& environment) {
    switch (options.format) {
        case ReportFormat::Json:
            return make_json_reporter(standard_output());
        case ReportFormat::Junit:
            return make_junit_reporter(standard_output());
        case ReportFormat::Pretty:
        case ReportFormat::Terse:
            break;
    }
    ConsoleSettings settings;
    settings.time_limits = options.time_limits;
    settings.use_color = decide_use_color(options, standard_output());
    settings.multithreaded = multithreaded;
    if (settings.use_color) {
        settings.terminal_type = environment(env::term);
    }
    return make_console_reporter(options.format, standard_output(), settings);
}

// Selection, then the shard of a distributed test engine.
std::vector<SelectedTest> selected_tests(std::span<const TestDescriptor> registry,
                                         const RunOptions& options,
                                         const std::optional<Shard>& shard) {
    std::vector<SelectedTest> tests = select_tests(registry, options);
    if (shard) {
        keep_shard(tests, *shard);
    }
    return tests;
}

IoStatus write_listing(std::span<const TestDescriptor> registry, const RunOptions& options,
                       const std::optional<Shard>& shard) {
    std::unique_ptr<ReportFormatter> formatter = listing_formatter(options);
    std::unique_ptr<ByteSink> log;
    QUARROW_TRY_IO(open_log(options.logfile, log));
    QUARROW_TRY_IO(formatter->discovery_start());
    ListSummary summary;
    for (const SelectedTest& test : selected_tests(registry, options, shard)) {
        ++summary.tests;
        if (test.desc.ignore) {
            ++summary.ignored;
        }
        QUARROW_TRY_IO(formatter->test_discovered(test.desc, "test"));
        if (log) {
            QUARROW_TRY_IO(log->write("test " + std::string(test.desc.name) + "\n"));
        }
    }
    return formatter->discovery_finish(summary);
}

// The listing's lines go out in pieces of up to 64 KiB, not a write each: no test runs meanwhile.
IoStatus list_tests(std::span<const TestDescriptor> registry, const RunOptions& options,
                    const std::optional<Shard>& shard) {
    hold_standard_output();
    const IoStatus listed = write_listing(registry, options, shard);
    const IoStatus released = release_standard_output();
    return !listed ? listed : released;
}

std::optional<std::uint64_t> run_seed(const RunOptions& options) {
    if (options.shuffle_seed) {
        return options.shuffle_seed;
    }
    if (!options.shuffle) {
        return std::nullopt;
    }
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) {
        runner_failure(
            "Failed to get system time: SystemTimeError(" +
                std::to_string(
                    -std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count()) +
                "ns before the Unix epoch)",
            QUARROW_HERE());
    }
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
}

FinishOutcome run_tests(std::span<const TestDescriptor> registry, const RunOptions& options,
                        const std::optional<Shard>& shard, const EntrySettings& entry) {
    const std::uint64_t threads = effective_thread_count(options, entry.environment);
    // A machine-readable report on standard output is kept apart from what tests write to
    // descriptor 1 without the C++ streams; with capture off such output is the test's own
    // business, as it is in the console report.
    StdoutDiversion diversion;
    if (!options.no_capture &&
        (options.format == ReportFormat::Json || options.format == ReportFormat::Junit)) {
        if (IoStatus diverted = diversion.start(); !diverted) {
            return {diverted, false};
        }
    }
    std::unique_ptr<ReportFormatter> formatter =
        run_formatter(options, threads > 1, entry.environment);

    RunState state;
    state.show_output = options.show_output;
    std::unique_ptr<ByteSink> log;
    if (IoStatus opened = open_log(options.logfile, log); !opened) {
        return {opened, false};
    }
    if (IoStatus created = add_report_files(formatter, read_report_file_paths(entry.environment));
        !created) {
        return {created, false};
    }
    const std::optional<std::uint64_t> time_limit = hard_time_limit(entry.environment);
    bool stopped_early = false;
    RunLoopSettings loop;
    loop.log = log.get();
    loop.long_running_period = entry.long_running_period;
    loop.hard_time_limit = time_limit;
    loop.queue = std::make_shared<CompletionQueue>();
    loop.stopped_early = &stopped_early;
    const auto started = std::chrono::steady_clock::now();
    std::vector<SelectedTest> tests = selected_tests(registry, options, shard);
    state.filtered_out = registry.size() - tests.size();
    const std::optional<std::uint64_t> seed = run_seed(options);
    state.total = tests.size();
    // From the start of the report on, SIGTERM, SIGINT and SIGHUP end the run with the report
    // completed.
    TerminationWatch watch(loop.queue);
    if (IoStatus io = formatter->run_start(tests.size(), seed); !io) {
        return {io, false};
    }
    if (seed) {
        shuffle_tests(tests, *seed);
    }
    IoStatus io = threads == 1 ? run_sequential(tests, options, *formatter, state, loop)
                               : run_parallel(tests, threads, options, *formatter, state, loop);
    if (!io) {
        return {io, false};
    }
    state.exec_time =
        std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - started);
    if (!options.fail_fast && !stopped_early && state.current_test_count() != state.total) {
        runner_failure("assertion failed: opts.fail_fast || st.current_test_count() == st.total",
                       QUARROW_HERE());
    }
    FinishOutcome finished = formatter->run_finish(state);
    if (TerminationWatch::received() != 0) {
        if (!finished.io) {
            write_stderr("error: io error when listing tests: " + finished.io.error().describe() +
                         "\n");
        }
        TerminationWatch::end_by_received_signal();
    }
    if (finished.io && finished.success) {
        // The caller's own output belongs on standard output again. A failed run ends the
        // process instead, and tests it abandoned may still print to descriptor 1 until then.
        diversion.end();
    }
    return finished;
}

}  // namespace

void detail::run_registered_tests_with(std::span<const TestDescriptor> registry,
                                       std::span<const std::string> arguments,
                                       const EntrySettings& settings) {
    // A reader that goes away must show up as a write error, not kill the process.
    ::signal(SIGPIPE, SIG_IGN);
    // The runner's own copy of the registry is the list that selection makes: a copy of every
    // entry the run or listing uses, so that a large registry is not held twice. The caller's
    // registry is only read until then.
    std::vector<std::string> args(arguments.begin(), arguments.end());
    // The program name only shows in the usage line: a path that is not UTF-8 still runs.
    if (!args.empty()) {
        args[0] = utf8_lossy(args[0]);
    }

    if (const std::optional<std::string> invalid = check_arguments_utf8(args)) {
        write_stderr("error: " + *invalid + "\n");
        exit_failed();
    }
    ParseOutcome outcome = parse_command_line(args, settings.environment);
    if (const auto* rejected = std::get_if<ParseRejected>(&outcome)) {
        write_stderr("error: " + rejected->message + "\n");
        exit_failed();
    }
    if (const auto* fatal = std::get_if<ParseFatal>(&outcome)) {
        runner_failure(fatal->message, fatal->location);
    }
    if (std::holds_alternative<ParseHelpShown>(outcome)) {
        return;
    }
    RunOptions& options = std::get<ParseRun>(outcome).options;
    // Two tests of one name could not be told apart by filters, reports or CTest.
    if (const std::optional<std::string> duplicate = duplicate_name_error(registry)) {
        write_stderr("error: " + *duplicate + "\n");
        exit_failed();
    }
    add_test_engine_filter(options, settings.environment);
    const auto sharding = read_sharding(settings.environment);
    if (const auto* error = std::get_if<std::string>(&sharding)) {
        write_stderr("error: " + *error + "\n");
        exit_failed();
    }
    const std::optional<Shard>& shard = std::get<std::optional<Shard>>(sharding);
    PrematureExitMarker premature_exit;
    if (const std::optional<std::string> error = premature_exit.create(settings.environment)) {
        write_stderr("error: " + *error + "\n");
        exit_failed();
    }
    if (options.list) {
        if (IoStatus io = list_tests(registry, options, shard); !io) {
            exit_io_error(io.error());
        }
        premature_exit.remove();
        return;
    }
    if (!options.no_capture) {
        install_capture_hooks();
    } else {
        install_crash_reports();
    }
    guard_run_against_exit();
    FinishOutcome finished = run_tests(registry, options, shard, settings);
    if (!finished.io) {
        exit_io_error(finished.io.error());
    }
    premature_exit.remove();
    // A thread that a test started and that failed after its test had ended fails the run too.
    if (!finished.success || detail::failed_after_test_end()) {
        exit_failed();
    }
    // Only now: tests abandoned by fail-fast may still be running until exit_failed ends the
    // process, and their exit must not end it with their status.
    end_run_exit_guard();
}

void run_registered_tests(std::span<const TestDescriptor> registry,
                          std::span<const std::string> arguments) {
    detail::run_registered_tests_with(registry, arguments, EntrySettings{});
}

void run_registered_tests(std::span<const TestDescriptor> registry, int argc,
                          const char* const* argv) {
    std::vector<std::string> arguments;
    arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    run_registered_tests(registry, arguments);
}

}  // namespace quarrow::test
