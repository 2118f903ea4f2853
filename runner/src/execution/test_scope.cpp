// A test on the thread that runs it: set up and torn down in one place for workers and for tests
// run on the run loop's thread.
#include <utility>

#include "execution/execution_internal.hpp"

namespace quarrow::test::detail {

SourceLocation declared_at(const TestDescriptor& desc) {
    return {desc.source_path, static_cast<std::uint32_t>(desc.start_line),
            static_cast<std::uint32_t>(desc.start_col)};
}

TestScope::TestScope(const TestDescriptor& desc, WorkerHandle::State* worker,
                     std::shared_ptr<TestRecord> record, std::shared_ptr<CaptureBuffer> capture)
    : context_(this_thread()), restore_(worker == nullptr), record_(record.get()) {
    // A thread whose context is already destroyed gets none: the test is neither listed nor
    // captured, though end_record() still works.
    if (context_ == nullptr) {
        return;
    }
    was_in_test_ = context_->in_test_;
    was_at_ = context_->test_location_;
    // record_ took its raw pointer before this move; the context's shared pointer now keeps the
    // record alive.
    was_record_ = std::exchange(context_->record_, std::move(record));
    context_->in_test_ = true;
    context_->test_location_ = declared_at(desc);
    if (worker != nullptr) {
        context_->name_ = desc.name;
        context_->worker_state_ = worker;
    }
    running_.name = desc.name;
    // Read before capture is moved into the context below, which would leave it null.
    running_.buffer = capture.get();
    add_running_test(running_);
    listed_ = true;
    if (capture) {
        context_->set_capture_target(std::move(capture));
        capturing_ = true;
    }
}

TestScope::~TestScope() {
    end_capture();
    // A worker's context keeps its test's values; on a borrowed thread the earlier ones return, so
    // scopes can nest.
    if (context_ != nullptr && restore_) {
        context_->in_test_ = was_in_test_;
        context_->test_location_ = was_at_;
        context_->record_ = std::move(was_record_);
    }
}

TestRecord::Ending TestScope::end_record() {
    return record_ != nullptr ? record_->end() : TestRecord::Ending{};
}

// The flags make a second call harmless, as when the destructor follows an explicit call.
void TestScope::end_capture() {
    // Unlisted first: the entry's raw buffer pointer must not outlast the context's hold on the
    // buffer.
    if (listed_) {
        listed_ = false;
        remove_running_test(running_);
    }
    if (capturing_) {
        capturing_ = false;
        (void)context_->take_capture_target();
    }
}

// From here record_failure() on a worker sets failed_after_delivery instead of adding to the
// record.
void TestScope::mark_delivered() {
    if (context_ != nullptr) {
        context_->delivered_ = true;
    }
}

}  // namespace quarrow::test::detail
