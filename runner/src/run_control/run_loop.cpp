// The sequential and parallel run loops and the handling of each result.
#include <algorithm>
#include <chrono>
#include <deque>
#include <new>
#include <string>

#include "internal/io.hpp"
#include "run_control/run_loop.hpp"
#include "run_control/termination_signals.hpp"

namespace quarrow::test {

namespace {

using Clock = std::chrono::steady_clock;

bool triggers_fail_fast(const RunOptions& options, const TestVerdict& verdict) {
    if (!options.fail_fast) {
        return false;
    }
    return verdict.kind == TestVerdict::Kind::Failed ||
           verdict.kind == TestVerdict::Kind::FailedWithMessage ||
           verdict.kind == TestVerdict::Kind::TimeLimitExceeded;
}

// A started test whose completion has not been handled.
struct Running {
    const SelectedTest* test;
    std::optional<WorkerHandle> handle;
    Clock::time_point started;
    Clock::time_point hard_deadline;  // Clock::time_point::max() without a hard time limit
};

Clock::time_point hard_deadline(Clock::time_point started, const RunLoopSettings& settings) {
    // Beyond a century the limit cannot be reached, and the sum could overflow the clock.
    constexpr std::uint64_t kUnreachable = 100ULL * 366 * 24 * 3600;
    if (!settings.hard_time_limit || *settings.hard_time_limit > kUnreachable) {
        return Clock::time_point::max();
    }
    return started + std::chrono::seconds(*settings.hard_time_limit);
}

// Tests still running when the loop ends early (fail-fast, the hard time limit, a signal, an I/O
// error) are abandoned: never joined, their results never read, their threads released when they
// end.
struct Abandon {
    std::vector<Running>& running;
    ~Abandon() {
        for (Running& entry : running) {
            if (entry.handle) {
                abandon_test(*entry.handle);
            }
        }
    }
};

void mark_stopped_early(const RunLoopSettings& settings) {
    if (settings.stopped_early != nullptr) {
        *settings.stopped_early = true;
    }
}

// Reports a test that is still running as ended with `verdict`, with its output so far.
IoStatus report_unfinished(const Running& entry, TestVerdict verdict, const RunOptions& options,
                           ReportFormatter& formatter, RunState& state,
                           const RunLoopSettings& settings) {
    TestCompletion completion{
        entry.test->seq, entry.test->desc, std::move(verdict), std::nullopt, {}};
    if (options.time_limits) {
        completion.exec_time = std::chrono::duration_cast<Duration>(Clock::now() - entry.started);
    }
    if (entry.handle) {
        completion.output = captured_output_so_far(*entry.handle);
    }
    return handle_result(completion, formatter, state, settings);
}

// Takes a completion off the running record, joins its test and handles it. False when the
// result triggers fail-fast.
IoStatus handle_completion(TestCompletion& completion, std::vector<Running>& running,
                           const RunOptions& options, ReportFormatter& formatter, RunState& state,
                           const RunLoopSettings& settings, bool& stop) {
    std::optional<WorkerHandle> handle;
    const auto it = std::find_if(running.begin(), running.end(), [&completion](const Running& r) {
        return r.test->seq == completion.seq;
    });
    if (it != running.end()) {
        handle = std::move(it->handle);
        if (it + 1 != running.end()) {
            *it = std::move(running.back());
        }
        running.pop_back();
    }
    join_test(std::move(handle), completion);
    stop = triggers_fail_fast(options, completion.verdict);
    return handle_result(completion, formatter, state, settings);
}

// Holds standard output (with capture on) while the loop handles completions that are queued
// already, so that their result lines go out in one write; released before the loop waits and
// on every way out of it. Without capture, tests write to the real streams as they run, and
// the loop's lines go out at once so that each comes before the output of the tests started
// after it.
class HeldOutput {
  public:
    explicit HeldOutput(bool enabled) : enabled_(enabled) {}
    ~HeldOutput() { (void)release(); }
    HeldOutput(const HeldOutput&) = delete;
    HeldOutput& operator=(const HeldOutput&) = delete;

    void hold() {
        if (enabled_ && !holding_) {
            hold_standard_output();
            holding_ = true;
        }
    }
    bool holding() const { return holding_; }
    IoStatus release() {
        if (!holding_) {
            return {};
        }
        holding_ = false;
        return release_standard_output();
    }

  private:
    bool enabled_;
    bool holding_ = false;
};

// The hard time limit has passed for some running tests: each is reported failed with its output
// so far, and the run stops there.
IoStatus stop_at_hard_time_limit(std::vector<Running>& running, Clock::time_point now,
                                 const RunOptions& options, ReportFormatter& formatter,
                                 RunState& state, const RunLoopSettings& settings) {
    mark_stopped_early(settings);
    std::sort(running.begin(), running.end(),
              [](const Running& a, const Running& b) { return a.test->seq < b.test->seq; });
    for (const Running& entry : running) {
        // Tests without a worker have their completion queued already.
        if (entry.handle && entry.hard_deadline <= now) {
            QUARROW_TRY_IO(report_unfinished(
                entry, TestVerdict::failed_with(hard_time_limit_message(*settings.hard_time_limit)),
                options, formatter, state, settings));
        }
    }
    return {};
}

// A termination signal ends the run: completions already queued are handled as usual, then every
// test still running is named on standard error and reported failed with its output so far.
IoStatus stop_at_signal(std::vector<Running>& running, CompletionQueue& queue,
                        const RunOptions& options, ReportFormatter& formatter, RunState& state,
                        const RunLoopSettings& settings) {
    mark_stopped_early(settings);
    while (std::optional<TestCompletion> completion = queue.pop_until(Clock::now())) {
        if (!TerminationWatch::is_wake(*completion)) {
            bool stop = false;
            QUARROW_TRY_IO(
                handle_completion(*completion, running, options, formatter, state, settings, stop));
        }
    }
    const std::string signal(TerminationWatch::name(TerminationWatch::received()));
    std::sort(running.begin(), running.end(),
              [](const Running& a, const Running& b) { return a.test->seq < b.test->seq; });
    std::string notice = "error: the run was interrupted by " + signal;
    if (!running.empty()) {
        notice += "; tests still running:";
        for (const Running& entry : running) {
            notice += "\n    " + std::string(entry.test->desc.name);
        }
    }
    write_stderr(notice + "\n");
    for (const Running& entry : running) {
        QUARROW_TRY_IO(report_unfinished(entry,
                                         TestVerdict::failed_with("interrupted by " + signal),
                                         options, formatter, state, settings));
    }
    return {};
}

}  // namespace

std::string hard_time_limit_message(std::uint64_t seconds) {
    return "test exceeded the hard time limit of " + std::to_string(seconds) + " s";
}

namespace {

IoStatus handle_result_or_throw(TestCompletion& completion, ReportFormatter& formatter,
                                RunState& state, const RunLoopSettings& settings) {
    if (settings.log != nullptr) {
        QUARROW_TRY_IO(settings.log->write(
            run_log_line(completion.desc, completion.verdict, completion.exec_time)));
    }
    QUARROW_TRY_IO(formatter.test_result(completion.desc, completion.verdict, completion.exec_time,
                                         completion.output, state));
    const auto entry = [&completion] {
        return TestOutput{completion.desc, std::move(completion.output)};
    };
    switch (completion.verdict.kind) {
        case TestVerdict::Kind::Ok:
            ++state.passed;
            // Only the successes section reads these entries; without it a large run would keep
            // a descriptor and an output for every test that passed.
            if (state.show_output) {
                state.successes.push_back(entry());
            }
            break;
        case TestVerdict::Kind::Failed:
            ++state.failed;
            state.failures.push_back(entry());
            break;
        case TestVerdict::Kind::FailedWithMessage:
            ++state.failed;
            state.failures.push_back(entry());
            state.failures.back().output += "note: " + completion.verdict.message;
            break;
        case TestVerdict::Kind::Ignored:
            ++state.ignored;
            state.ignored_tests.push_back(entry());
            break;
        case TestVerdict::Kind::TimeLimitExceeded:
            ++state.failed;
            state.time_limit_failures.push_back(entry());
            break;
    }
    return {};
}

}  // namespace

IoStatus handle_result(TestCompletion& completion, ReportFormatter& formatter, RunState& state,
                       const RunLoopSettings& settings) {
    try {
        return handle_result_or_throw(completion, formatter, state, settings);
    } catch (const std::bad_alloc&) {
        out_of_memory("reporting", completion.desc.name);
    }
}

IoStatus run_sequential(const std::vector<SelectedTest>& tests, const RunOptions& options,
                        ReportFormatter& formatter, RunState& state,
                        const RunLoopSettings& settings) {
    const std::shared_ptr<CompletionQueue> queue =
        settings.queue ? settings.queue : std::make_shared<CompletionQueue>();
    const bool force_ignore = !options.run_tests;
    // The test under way, when the loop has to end early.
    std::vector<Running> running;
    running.reserve(1);
    const Abandon abandon{running};
    for (const SelectedTest& test : tests) {
        if (TerminationWatch::received() != 0) {
            return stop_at_signal(running, *queue, options, formatter, state, settings);
        }
        QUARROW_TRY_IO(formatter.test_start(test.desc));
        // The start is only needed for the hard deadline and for the time an unfinished test
        // reports.
        const Clock::time_point started =
            settings.hard_time_limit || options.time_limits ? Clock::now() : Clock::time_point{};
        Running& entry = running.emplace_back(
            Running{&test, std::nullopt, started, hard_deadline(started, settings)});
        entry.handle = start_test(test, force_ignore, options, queue);
        std::optional<TestCompletion> completion = entry.hard_deadline == Clock::time_point::max()
                                                       ? queue->pop()
                                                       : queue->pop_until(entry.hard_deadline);
        if (!completion) {
            return stop_at_hard_time_limit(running, Clock::now(), options, formatter, state,
                                           settings);
        }
        if (TerminationWatch::is_wake(*completion)) {
            return stop_at_signal(running, *queue, options, formatter, state, settings);
        }
        bool stop = false;
        QUARROW_TRY_IO(
            handle_completion(*completion, running, options, formatter, state, settings, stop));
        if (stop) {
            break;
        }
    }
    return {};
}

IoStatus run_parallel(const std::vector<SelectedTest>& tests, std::uint64_t thread_count,
                      const RunOptions& options, ReportFormatter& formatter, RunState& state,
                      const RunLoopSettings& settings) {
    struct Warning {
        std::size_t seq;
        const TestDescriptor* desc;
        Clock::time_point at;
    };
    // The queue stays alive as long as any worker holds it, so abandoned workers can deliver.
    const std::shared_ptr<CompletionQueue> queue =
        settings.queue ? settings.queue : std::make_shared<CompletionQueue>();
    const bool force_ignore = !options.run_tests;
    queue->set_look_out(true);
    // A few tests are started sooner by the loop itself than by creators, which have to be
    // started first.
    constexpr std::size_t kTestsPerCreator = 16;
    const std::unique_ptr<ThreadCreators> creators = ThreadCreators::for_run(
        std::min<std::uint64_t>(thread_count, tests.size() / kTestsPerCreator));
    // At most thread_count entries, in no particular order: a short list to search beats a
    // node allocation per test.
    std::vector<Running> running;
    running.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(thread_count, tests.size())));
    const auto is_running = [&running](std::size_t seq) {
        return std::any_of(running.begin(), running.end(),
                           [seq](const Running& r) { return r.test->seq == seq; });
    };
    const Abandon abandon{running};
    std::deque<Warning> warnings;
    std::size_t next = 0;
    HeldOutput held(!options.no_capture);

    while (next < tests.size() || !running.empty()) {
        while (running.size() < thread_count && next < tests.size()) {
            if (TerminationWatch::received() != 0) {
                QUARROW_TRY_IO(held.release());
                return stop_at_signal(running, *queue, options, formatter, state, settings);
            }
            const SelectedTest& test = tests[next++];
            const Clock::time_point started = Clock::now();
            QUARROW_TRY_IO(formatter.test_start(test.desc));
            // Recorded before starting: the completion of an ignored test is already queued.
            Running& slot = running.emplace_back(
                Running{&test, std::nullopt, started, hard_deadline(started, settings)});
            slot.handle = start_test(test, force_ignore, options, queue, creators.get(), started);
            warnings.push_back(
                Warning{test.seq, &test.desc, started + settings.long_running_period});
        }

        // Tests started since may have completed meanwhile, or will in a moment; otherwise the
        // loop is about to sleep.
        if (held.holding() && !queue->ready_soon(Clock::time_point::max())) {
            QUARROW_TRY_IO(held.release());
        }
        std::optional<TestCompletion> completion;
        while (!completion) {
            // Tests start in order, so the earliest hard deadline is that of the earliest start;
            // the running record is short.
            Clock::time_point until = Clock::time_point::max();
            for (const Running& entry : running) {
                until = std::min(until, entry.hard_deadline);
            }
            if (!warnings.empty()) {
                until = std::min(until, warnings.front().at);
            }
            if (until == Clock::time_point::max()) {
                completion = queue->pop();
                break;
            }
            completion = queue->pop_until(until);
            const Clock::time_point now = Clock::now();
            while (!warnings.empty() && warnings.front().at <= now) {
                const Warning warning = warnings.front();
                warnings.pop_front();
                if (is_running(warning.seq)) {
                    QUARROW_TRY_IO(formatter.test_timeout(*warning.desc));
                }
            }
            if (!completion && std::any_of(running.begin(), running.end(), [now](const Running& r) {
                    return r.handle && r.hard_deadline <= now;
                })) {
                QUARROW_TRY_IO(held.release());
                return stop_at_hard_time_limit(running, now, options, formatter, state, settings);
            }
        }
        if (TerminationWatch::is_wake(*completion)) {
            QUARROW_TRY_IO(held.release());
            return stop_at_signal(running, *queue, options, formatter, state, settings);
        }
        held.hold();
        bool stop = false;
        QUARROW_TRY_IO(
            handle_completion(*completion, running, options, formatter, state, settings, stop));
        if (stop) {
            break;
        }
        if (creators) {
            queue->set_look_out(creators->tests_are_short());
        }
    }
    return held.release();
}

}  // namespace quarrow::test
