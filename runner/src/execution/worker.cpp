// Starting, running and joining one test.
#include <cxxabi.h>
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <typeinfo>
#include <utility>

#include "checks/test_record.hpp"
#include "execution/execution_internal.hpp"
#include "internal/io.hpp"
#include "quarrow/test/check.hpp"

namespace quarrow::test {

namespace detail {

TestResult __attribute__((noinline)) invoke_body(TestBody body) {
    TestResult result = body();
    // Code after the call keeps this frame on the stack (no tail call): short traces end here.
    asm volatile("" ::: "memory");
    return result;
}

namespace {

// Everything a worker needs, owned by the worker: abandoned workers may outlive the run loop.
struct WorkerJob {
    SelectedTest test;
    bool capture = true;
    std::optional<TimeLimits> time_limits;
    std::shared_ptr<CompletionQueue> queue;
    std::shared_ptr<WorkerHandle::State> state;
    // Made by the starting thread: a worker's own allocations are its test's.
    std::shared_ptr<CaptureBuffer> buffer;
};

SourceLocation declared_at(const TestDescriptor& desc) {
    return {desc.source_path, static_cast<std::uint32_t>(desc.start_line),
            static_cast<std::uint32_t>(desc.start_col)};
}

std::string current_exception_type() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? demangle(type->name()) : std::string("<unknown type>");
}

// Runs the body and catches its failure. A failure of the facility has written its report
// already; for other exceptions the report is written here.
BodyOutcome run_body(const TestDescriptor& desc) {
    ThreadContext* context = this_thread();
    if (context != nullptr) {
        context->raised_failure.reset();
    }
    try {
        TestResult result = invoke_body(desc.body);
        // A failed check stays a failure even when the body caught it and went on.
        if (context != nullptr && context->raised_failure) {
            return BodyOutcome::failed_with_text(*std::exchange(context->raised_failure, {}));
        }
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

// Removes the capture target when the steps end, also by unwinding.
class CaptureScope {
  public:
    CaptureScope(bool capture, std::shared_ptr<CaptureBuffer> buffer) : active_(capture) {
        if (active_) {
            set_capture_target(std::move(buffer));
        }
    }
    ~CaptureScope() { end(); }
    void end() {
        if (active_) {
            active_ = false;
            (void)take_capture_target();
        }
    }
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

  private:
    bool active_;
};

// Steps 3 to 5 on the calling thread: capture, time, run, judge, deliver.
void run_and_deliver(const SelectedTest& test, bool capture,
                     const std::optional<TimeLimits>& time_limits, CompletionQueue& queue,
                     std::shared_ptr<CaptureBuffer> buffer) {
    TestCompletion completion{test.seq, test.desc, TestVerdict::failed(), std::nullopt, {}};
    CaptureScope scope(capture, buffer);
    std::optional<std::chrono::steady_clock::time_point> started;
    if (time_limits) {
        started = std::chrono::steady_clock::now();
    }
    BodyOutcome outcome;
    // Non-fatal check failures and skips of the test, from any of its threads.
    TestRecordScope record(test.desc.name);
    try {
        outcome = run_body(test.desc);
    } catch (abi::__forced_unwind&) {
        // The body ended its thread: it failed, and the run loop still gets its completion.
        scope.end();
        completion.output = take_output(buffer);
        queue.push(std::move(completion));
        throw;
    }
    if (started) {
        completion.exec_time = std::chrono::steady_clock::now() - *started;
    }
    scope.end();
    if (std::optional<std::string> failure = record.first_failure()) {
        outcome = BodyOutcome::failed_with_text(std::move(*failure));
    }
    completion.verdict = judge_outcome(test.desc, outcome, completion.exec_time, time_limits);
    completion.output = take_output(buffer);
    if (std::optional<std::string_view> reason = record.skip_reason()) {
        // Reported as an ignored test with a reason is: no time, no output.
        completion.verdict = TestVerdict::ignored();
        completion.desc.ignore_message = *reason;
        completion.exec_time.reset();
        completion.output.clear();
    }
    queue.push(std::move(completion));
}

void set_os_thread_name(std::string_view name) {
    // The system keeps at most 15 bytes; reports use the whole name.
    char truncated[16] = {};
    std::memcpy(truncated, name.data(), std::min<std::size_t>(name.size(), 15));
    (void)::pthread_setname_np(::pthread_self(), truncated);
}

void* worker_main(void* raw) {
    std::unique_ptr<WorkerJob> job(static_cast<WorkerJob*>(raw));
    const std::shared_ptr<WorkerHandle::State> state = job->state;
    ThreadContext* context = begin_started_thread();
    if (context != nullptr) {
        context->name = job->test.desc.name;
        context->in_test = true;
        context->test_location = declared_at(job->test.desc);
        context->worker_state = state.get();
    }
    set_os_thread_name(job->test.desc.name);
    run_and_deliver(job->test, job->capture, job->time_limits, *job->queue, std::move(job->buffer));
    if (context != nullptr) {
        context->delivered = true;
    }
    try {
        job.reset();
    } catch (...) {
        state->failed_after_delivery.store(true, std::memory_order_release);
    }
    return nullptr;
}

}  // namespace
}  // namespace detail

std::optional<WorkerHandle> start_test(const SelectedTest& test, bool force_ignore,
                                       const RunOptions& options,
                                       const std::shared_ptr<CompletionQueue>& queue) {
    if (force_ignore || test.desc.ignore) {
        queue->push({test.seq, test.desc, TestVerdict::ignored(), std::nullopt, {}});
        return std::nullopt;
    }
    auto job = std::make_unique<detail::WorkerJob>();
    job->test = test;
    job->capture = !options.no_capture;
    job->time_limits = options.time_limits;
    job->queue = queue;
    job->state = std::make_shared<WorkerHandle::State>();
    job->buffer = std::make_shared<detail::CaptureBuffer>();
    std::shared_ptr<WorkerHandle::State> state = job->state;

    pthread_t thread;
    const int error =
        detail::create_thread(&thread, &detail::worker_main, job.get(), &job->state->stack);
    if (error == 0) {
        (void)job.release();
        return WorkerHandle(thread, std::move(state));
    }
    if (error == EAGAIN) {
        // A temporary resource limit: the test runs here, and its completion is queued at once.
        detail::ThreadContext* context = detail::this_thread();
        const bool was_in_test = context != nullptr && context->in_test;
        const SourceLocation was_at =
            context != nullptr ? context->test_location : SourceLocation{};
        if (context != nullptr) {
            context->in_test = true;
            context->test_location = detail::declared_at(test.desc);
        }
        detail::run_and_deliver(test, !options.no_capture, options.time_limits, *queue,
                                std::move(job->buffer));
        if (context != nullptr) {
            context->in_test = was_in_test;
            context->test_location = was_at;
        }
        return std::nullopt;
    }
    runner_failure("failed to spawn thread to run test: " + IoError{error}.describe(),
                   QUARROW_HERE());
}

void abandon_test(WorkerHandle handle) {
    (void)::pthread_detach(handle.thread());
}

void join_test(std::optional<WorkerHandle> handle, TestCompletion& completion) {
    if (!handle) {
        return;
    }
    (void)::pthread_join(handle->thread(), nullptr);
    detail::release_thread_stack(std::exchange(handle->state()->stack, nullptr));
    if (handle->state()->failed_after_delivery.load(std::memory_order_acquire) &&
        completion.verdict.kind == TestVerdict::Kind::Ok) {
        completion.verdict = TestVerdict::failed_with("panicked after reporting success");
    }
}

}  // namespace quarrow::test
