// The sequential and parallel run loops and the handling of each result.
#include <algorithm>
#include <chrono>
#include <deque>

#include "run_control/run_loop.hpp"

namespace quarrow::test {

namespace {

bool triggers_fail_fast(const RunOptions& options, const TestVerdict& verdict) {
    if (!options.fail_fast) {
        return false;
    }
    return verdict.kind == TestVerdict::Kind::Failed ||
           verdict.kind == TestVerdict::Kind::FailedWithMessage ||
           verdict.kind == TestVerdict::Kind::TimeLimitExceeded;
}

}  // namespace

IoStatus handle_result(TestCompletion& completion, ReportFormatter& formatter, RunState& state,
                       const RunLoopSettings& settings) {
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

IoStatus run_sequential(const std::vector<SelectedTest>& tests, const RunOptions& options,
                        ReportFormatter& formatter, RunState& state,
                        const RunLoopSettings& settings) {
    auto queue = std::make_shared<CompletionQueue>();
    const bool force_ignore = !options.run_tests;
    for (const SelectedTest& test : tests) {
        QUARROW_TRY_IO(formatter.test_start(test.desc));
        std::optional<WorkerHandle> handle = start_test(test, force_ignore, options, queue);
        TestCompletion completion = queue->pop();
        join_test(std::move(handle), completion);
        const bool stop = triggers_fail_fast(options, completion.verdict);
        QUARROW_TRY_IO(handle_result(completion, formatter, state, settings));
        if (stop) {
            break;
        }
    }
    return {};
}

IoStatus run_parallel(const std::vector<SelectedTest>& tests, std::uint64_t thread_count,
                      const RunOptions& options, ReportFormatter& formatter, RunState& state,
                      const RunLoopSettings& settings) {
    using Clock = std::chrono::steady_clock;
    struct Running {
        std::size_t seq;
        std::optional<WorkerHandle> handle;
    };
    struct Warning {
        std::size_t seq;
        const TestDescriptor* desc;
        Clock::time_point at;
    };
    // The queue stays alive as long as any worker holds it, so abandoned workers can deliver.
    auto queue = std::make_shared<CompletionQueue>();
    const bool force_ignore = !options.run_tests;
    // At most thread_count entries, in no particular order: a short list to search beats a
    // node allocation per test.
    std::vector<Running> running;
    running.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(thread_count, tests.size())));
    const auto find_running = [&running](std::size_t seq) {
        return std::find_if(running.begin(), running.end(),
                            [seq](const Running& r) { return r.seq == seq; });
    };
    // Tests still running when the loop ends early (fail-fast, an I/O error) are abandoned: never
    // joined, their results never read, their threads released when they end.
    struct Abandon {
        std::vector<Running>& running;
        ~Abandon() {
            for (Running& entry : running) {
                if (entry.handle) {
                    abandon_test(*entry.handle);
                }
            }
        }
    } abandon{running};
    std::deque<Warning> warnings;
    std::size_t next = 0;

    while (next < tests.size() || !running.empty()) {
        while (running.size() < thread_count && next < tests.size()) {
            const SelectedTest& test = tests[next++];
            const Clock::time_point warn_at = Clock::now() + settings.long_running_period;
            QUARROW_TRY_IO(formatter.test_start(test.desc));
            // Recorded before starting: the completion of an ignored test is already queued.
            Running& slot = running.emplace_back(Running{test.seq, std::nullopt});
            slot.handle = start_test(test, force_ignore, options, queue);
            warnings.push_back(Warning{test.seq, &test.desc, warn_at});
        }

        std::optional<TestCompletion> completion;
        while (!completion) {
            if (warnings.empty()) {
                completion = queue->pop();
                break;
            }
            completion = queue->pop_until(warnings.front().at);
            const Clock::time_point now = Clock::now();
            while (!warnings.empty() && warnings.front().at <= now) {
                const Warning warning = warnings.front();
                warnings.pop_front();
                if (find_running(warning.seq) != running.end()) {
                    QUARROW_TRY_IO(formatter.test_timeout(*warning.desc));
                }
            }
        }

        std::optional<WorkerHandle> handle;
        if (auto it = find_running(completion->seq); it != running.end()) {
            handle = std::move(it->handle);
            if (it + 1 != running.end()) {
                *it = std::move(running.back());
            }
            running.pop_back();
        }
        join_test(std::move(handle), *completion);
        const bool stop = triggers_fail_fast(options, completion->verdict);
        QUARROW_TRY_IO(handle_result(*completion, formatter, state, settings));
        if (stop) {
            break;
        }
    }
    return {};
}

}  // namespace quarrow::test
