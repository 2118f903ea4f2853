// The per-test record, the context stack of each thread, and the texts kept for the process.
#include "checks/test_record.hpp"

#include <deque>
#include <mutex>

#include "execution/execution_internal.hpp"
#include "quarrow/test/check.hpp"
#include "quarrow/test/context.hpp"
#include "quarrow/test/skip.hpp"

namespace quarrow::test::detail {

struct TestRecord {
    std::string_view test_name;
    std::mutex mutex;
    std::optional<std::string> first_failure;
    std::optional<std::string_view> skip_reason;
};

namespace {

// Shared by the test's threads: inherited through thread creation, as the capture target is.
thread_local std::shared_ptr<TestRecord> current_record;
// Innermost context scope of this thread.
thread_local const ContextScope* innermost_context = nullptr;

}  // namespace

TestRecordScope::TestRecordScope(std::string_view test_name)
    : record_(std::make_shared<TestRecord>()), outer_(std::move(current_record)) {
    record_->test_name = test_name;
    current_record = record_;
}

TestRecordScope::~TestRecordScope() {
    current_record = std::move(outer_);
}

std::optional<std::string> TestRecordScope::first_failure() const {
    std::lock_guard<std::mutex> lock(record_->mutex);
    return record_->first_failure;
}

std::optional<std::string_view> TestRecordScope::skip_reason() const {
    std::lock_guard<std::mutex> lock(record_->mutex);
    if (record_->first_failure) {
        return std::nullopt;
    }
    return record_->skip_reason;
}

std::shared_ptr<TestRecord> current_test_record() {
    return current_record;
}

void adopt_test_record(std::shared_ptr<TestRecord> record) {
    current_record = std::move(record);
}

std::string_view current_test_name() {
    return current_record ? current_record->test_name : std::string_view();
}

void record_failure(std::string message, SourceLocation location) {
    const std::shared_ptr<TestRecord> record = current_record;
    if (!record) {
        runner_failure(with_context(message), location);
    }
    report_failure(message, location);
    std::lock_guard<std::mutex> lock(record->mutex);
    if (!record->first_failure) {
        record->first_failure = std::move(message);
    }
}

void SkipReport::skip(std::string_view streamed) {
    std::string reason = std::move(reason_);
    reason += streamed;
    const std::shared_ptr<TestRecord> record = current_record;
    if (!record) {
        fail("QUARROW_SKIP used outside a test", location_);
    }
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        if (!record->skip_reason) {
            record->skip_reason = intern_text(std::move(reason));
        }
    }
    // Not a failure of the test: it unwinds the body like one, and the record turns it into a
    // skip. No failure report is written for it.
    throw TestSkipped{{{}, location_}};
}

ContextScope::ContextScope(std::string line) : line_(std::move(line)), outer_(innermost_context) {
    innermost_context = this;
}

ContextScope::~ContextScope() {
    innermost_context = outer_;
}

std::string with_context(std::string_view message) {
    std::string text(message);
    // Outermost first: the lines read as the scopes nest.
    std::deque<const ContextScope*> scopes;
    for (const ContextScope* scope = innermost_context; scope != nullptr; scope = scope->outer()) {
        scopes.push_front(scope);
    }
    for (const ContextScope* scope : scopes) {
        text += '\n';
        text += scope->line();
    }
    return text;
}

std::string_view intern_text(std::string text) {
    static std::mutex mutex;
    static std::deque<std::string>* texts = new std::deque<std::string>;  // never destroyed
    std::lock_guard<std::mutex> lock(mutex);
    return texts->emplace_back(std::move(text));
}

}  // namespace quarrow::test::detail
