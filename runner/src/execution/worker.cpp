// Starting, running and joining one test.
#include <cxxabi.h>
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <typeinfo>
#include <utility>

#include "execution/execution_internal.hpp"
#include "internal/io.hpp"
#include "model/environment.hpp"
#include "quarrow/test/check.hpp"

namespace quarrow::test {

namespace detail {

TestResult __attribute__((noinline)) invoke_body(TestBody body) {
    TestResult result = body();
    // Code after the call keeps this frame on the stack (no tail call): short traces end here.
    asm volatile("" ::: "memory");
    return result;
}

std::string refused_stack_hint(const RuleStackSizes& sizes) {
    const std::string name(env::min_stack);
    return "the thread was refused with a stack of " + std::to_string(sizes.frames + sizes.tls) +
           " bytes (" + std::to_string(sizes.frames) + " for its frames, set by " + name +
           ", 2 MiB by default, plus " + std::to_string(sizes.tls) +
           " for the static thread-local storage that the system keeps on each thread's stack); "
           "if the stack size is the cause, set " +
           name + " to a size the system accepts";
}

namespace {

// Everything a worker needs, owned by the worker until it ends, then by its state: abandoned
// workers may outlive the run loop.
struct WorkerJob {
    SelectedTest test;
    bool capture = true;
    std::optional<TimeLimits> time_limits;
    std::shared_ptr<CompletionQueue> queue;
    std::shared_ptr<WorkerHandle::State> state;
    // Made by the starting thread: a worker's own allocations are its test's.
    std::shared_ptr<CaptureBuffer> buffer;
    // Made by a creator thread, bound to one CPU: widened before the body runs. The creator
    // joins it.
    bool widen = false;
    Creator* creator = nullptr;
};

std::string current_exception_type() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? demangle(type->name()) : std::string("<unknown type>");
}

// Runs the body and catches its failure. A failure of the facility has written its report
// already; for other exceptions the report is written here.
BodyOutcome run_body(const TestDescriptor& desc) {
    try {
        TestResult result = invoke_body(desc.body);
        return result.ok() ? BodyOutcome::completed()
                           : BodyOutcome::completed_with(result.message());
    } catch (const TestFailure& failure) {
        return BodyOutcome::failed_with_text(failure.message);
    } catch (abi::__forced_unwind&) {
        throw;  // pthread_exit or cancellation: must go on unwinding
    } catch (const std::exception& error) {
        report_failure("test body threw an exception of type `" + demangle(typeid(error).name()) +
                           "`: " + error.what(),
                       declared_at(desc));
        return BodyOutcome::failed_with_text(error.what());
    } catch (...) {
        std::string type = current_exception_type();
        report_failure("test body threw an exception of type `" + type + "`", declared_at(desc));
        return BodyOutcome::failed_with_value(std::move(type));
    }
}

// The steps after the body, out of run_and_deliver's frame, which stays on the stack while the
// body runs: a test may use nearly all of its stack. What the test's threads recorded counts: a
// failed check stays a failure even when the body (or the thread it failed on) caught it and went
// on; a skip makes the test ignored.
[[gnu::noinline]] void judge_and_deliver(const SelectedTest& test, TestCompletion& completion,
                                         BodyOutcome& outcome, const StreamCheck& streams,
                                         const std::optional<TimeLimits>& time_limits,
                                         CompletionQueue& queue, TestScope& scope,
                                         const std::shared_ptr<CaptureBuffer>& buffer) {
    const std::optional<std::string> streams_left = streams.finish();
    scope.end_capture();
    TestRecord::Ending recorded = scope.end_record();
    if (recorded.failure) {
        outcome = BodyOutcome::failed_with_text(std::move(*recorded.failure));
    }
    completion.verdict = judge_outcome(test.desc, outcome, completion.exec_time, time_limits);
    if (streams_left && completion.verdict.kind == TestVerdict::Kind::Ok) {
        completion.verdict = TestVerdict::failed_with(*streams_left);
    }
    completion.output = CaptureBuffer::take(buffer);
    if (recorded.skip_reason) {
        // Reported as an ignored test with a reason is: no time, no output.
        completion.verdict = TestVerdict::ignored();
        completion.desc.ignore_message = *recorded.skip_reason;
        completion.exec_time.reset();
        completion.output.clear();
    }
    queue.push(std::move(completion));
    scope.mark_delivered();
}

// The body ended its thread: it failed, and the run loop still gets its completion.
[[gnu::noinline]] void deliver_thread_exit(TestCompletion& completion, CompletionQueue& queue,
                                           TestScope& scope,
                                           const std::shared_ptr<CaptureBuffer>& buffer) {
    scope.end_capture();
    (void)scope.end_record();
    completion.verdict =
        TestVerdict::failed_with("test thread exited before the test ended (pthread_exit)");
    completion.output = CaptureBuffer::take(buffer);
    queue.push(std::move(completion));
}

// Steps 3 to 5 on the calling thread, inside the test's scope: time, run, judge, deliver.
void run_and_deliver(const SelectedTest& test, const std::optional<TimeLimits>& time_limits,
                     CompletionQueue& queue, TestScope& scope,
                     const std::shared_ptr<CaptureBuffer>& buffer) {
    TestCompletion completion{test.seq, test.desc, TestVerdict::failed(), std::nullopt, {}};
    std::optional<std::chrono::steady_clock::time_point> started;
    if (time_limits) {
        started = std::chrono::steady_clock::now();
    }
    const StreamCheck streams;
    BodyOutcome outcome;
    try {
        outcome = run_body(test.desc);
    } catch (abi::__forced_unwind&) {
        deliver_thread_exit(completion, queue, scope, buffer);
        throw;
    }
    if (started) {
        completion.exec_time = std::chrono::steady_clock::now() - *started;
    }
    judge_and_deliver(test, completion, outcome, streams, time_limits, queue, scope, buffer);
}

}  // namespace

void set_worker_creator(void* job, Creator* creator) {
    static_cast<WorkerJob*>(job)->creator = creator;
}

namespace {

// The worker's very last step, also when the body ended the thread: its creator may join it now.
struct TellCreator {
    TellCreator(Creator* creator, const std::shared_ptr<WorkerHandle::State>& state)
        : creator(creator), state(state) {}
    Creator* creator;
    const std::shared_ptr<WorkerHandle::State>& state;
    TellCreator(const TellCreator&) = delete;
    TellCreator& operator=(const TellCreator&) = delete;
    ~TellCreator() {
        if (creator != nullptr) {
            worker_ending(*creator, state);
        }
    }
};

}  // namespace

void* worker_main(void* raw) {
    std::unique_ptr<WorkerJob> job(static_cast<WorkerJob*>(raw));
    const std::shared_ptr<WorkerHandle::State> state = job->state;
    const TellCreator tell{job->creator, state};
    if (job->widen) {
        widen_this_thread(process_cpu_mask());
    }
    (void)begin_started_thread();
    TestScope scope(job->test.desc, state.get(), record_of(state),
                    job->capture ? job->buffer : nullptr);
    set_os_thread_name(job->test.desc.name);
    run_and_deliver(job->test, job->time_limits, *job->queue, scope, job->buffer);
    job->state.reset();
    state->retired = {job.release(),
                      [](void* retired) { delete static_cast<WorkerJob*>(retired); }};
    return nullptr;
}

void run_without_thread(void* raw) {
    const std::unique_ptr<WorkerJob> job(static_cast<WorkerJob*>(raw));
    TestScope scope(job->test.desc, nullptr, record_of(job->state),
                    job->capture ? job->buffer : nullptr);
    run_and_deliver(job->test, job->time_limits, *job->queue, scope, job->buffer);
}

void refused_worker_thread(int error) {
    runner_failure("failed to spawn thread to run test: " + IoError{error}.describe() + "\n" +
                       refused_stack_hint(rule_stack_sizes()),
                   QUARROW_HERE());
}

}  // namespace detail

pthread_t WorkerHandle::thread() const {
    int phase = state_->phase.load(std::memory_order_acquire);
    while (phase == State::kCreating) {
        state_->phase.wait(phase, std::memory_order_acquire);
        phase = state_->phase.load(std::memory_order_acquire);
    }
    return state_->thread;
}

std::optional<pthread_t> WorkerHandle::thread_if_made() const {
    if (state_->phase.load(std::memory_order_acquire) == State::kCreating) {
        return std::nullopt;
    }
    return state_->thread;
}

std::optional<WorkerHandle> start_test(const SelectedTest& test, bool force_ignore,
                                       const RunOptions& options,
                                       const std::shared_ptr<CompletionQueue>& queue,
                                       ThreadCreators* creators,
                                       std::chrono::steady_clock::time_point started) {
    if (force_ignore || test.desc.ignore) {
        queue->push({test.seq, test.desc, TestVerdict::ignored(), std::nullopt, {}});
        return std::nullopt;
    }
    auto job = std::make_unique<detail::WorkerJob>();
    job->test = test;
    job->capture = !options.no_capture;
    job->time_limits = options.time_limits;
    job->queue = queue;
    job->state = std::make_shared<WorkerHandle::State>(test.desc.name);
    job->buffer = std::make_shared<detail::CaptureBuffer>(test.desc.name);
    if (job->capture) {
        job->state->capture = job->buffer;
    }
    std::shared_ptr<WorkerHandle::State> state = job->state;

    if (creators != nullptr) {
        int cpu = -1;
        const int placement = detail::place_worker(*creators, cpu);
        job->widen = true;
        detail::hand_to_creator(*creators, placement, {job.release(), state, cpu});
        return WorkerHandle(std::move(state), creators, placement, started);
    }
    const int error =
        detail::create_thread(&state->thread, &detail::worker_main, job.get(), &state->stack);
    if (error == 0) {
        (void)job.release();
        state->phase.store(WorkerHandle::State::kOwnThread, std::memory_order_relaxed);
        return WorkerHandle(std::move(state), nullptr, -1);
    }
    if (error == EAGAIN) {
        // A temporary resource limit: the test runs here, and its completion is queued at once.
        detail::TestScope scope(test.desc, nullptr, detail::record_of(job->state),
                                options.no_capture ? nullptr : job->buffer);
        detail::run_and_deliver(test, options.time_limits, *queue, scope, job->buffer);
        return std::nullopt;
    }
    detail::refused_worker_thread(error);
}

void abandon_test(const WorkerHandle& handle) {
    // A creator joins the workers it made whenever they end.
    if (handle.creators() == nullptr) {
        (void)::pthread_detach(handle.thread());
    }
}

void join_test(std::optional<WorkerHandle> handle, TestCompletion& completion) {
    if (!handle) {
        return;
    }
    WorkerHandle::State& state = *handle->state();
    if (handle->creators() != nullptr) {
        // Its creator joins it, on the CPU where it ran, while the run goes on: the completion
        // was the worker's last step.
        detail::release_placement(*handle->creators(), handle->placement(),
                                  std::chrono::steady_clock::now() - handle->started());
    } else {
        (void)::pthread_join(handle->thread(), nullptr);
        detail::release_thread_stack(std::exchange(state.stack, nullptr));
    }
    if (state.failed_after_delivery.load(std::memory_order_acquire) &&
        completion.verdict.kind == TestVerdict::Kind::Ok) {
        completion.verdict = TestVerdict::failed_with("panicked after reporting success");
    }
}

}  // namespace quarrow::test
