// What a test records besides its output (failures, a skip), the context lines of each thread, and
// the skip itself.
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "execution/execution.hpp"
#include "execution/execution_internal.hpp"
#include "internal/kept_texts.hpp"
#include "quarrow/test/check.hpp"
#include "quarrow/test/context.hpp"
#include "quarrow/test/skip.hpp"

namespace quarrow::test::detail {

bool TestRecord::add_failure(const std::string& message) {
    std::lock_guard guard(mutex_);
    if (ended_) {
        return false;
    }
    if (!first_failure_) {
        first_failure_ = message;
    }
    return true;
}

bool TestRecord::add_skip(std::string_view reason) {
    std::lock_guard guard(mutex_);
    if (ended_) {
        return false;
    }
    if (!skip_reason_) {
        skip_reason_ = reason;
    }
    return true;
}

TestRecord::Ending TestRecord::end() {
    std::lock_guard guard(mutex_);
    ended_ = true;
    if (first_failure_) {
        return {std::move(first_failure_), std::nullopt};
    }
    return {std::nullopt, skip_reason_};
}

std::string_view current_test_name() {
    const ThreadContext* context = this_thread();
    const TestRecord* record = context != nullptr ? context->record() : nullptr;
    return record != nullptr ? record->test_name() : std::string_view();
}

void SkipReport::skip(std::string_view streamed) {
    std::string reason = std::move(reason_);
    reason += streamed;
    const ThreadContext* context = this_thread();
    TestRecord* record = context != nullptr ? context->record() : nullptr;
    if (record == nullptr) {
        fail("QUARROW_SKIP used outside a test", location_);
    }
    if (!record->add_skip(keep_text(std::move(reason)))) {
        fail("QUARROW_SKIP used after its test ended", location_);
    }
    // Not a failure of the test: it unwinds the body like one, and the record turns it into a
    // skip. No failure report is written for it.
    throw TestSkipped{{{}, location_}};
}

ContextScope::ContextScope(std::string line) : line_(std::move(line)), outer_(nullptr) {
    if (ThreadContext* context = this_thread()) {
        outer_ = context->innermost_context_;
        context->innermost_context_ = this;
    }
}

ContextScope::~ContextScope() {
    ThreadContext* context = this_thread_if_created();
    if (context != nullptr && context->innermost_context_ == this) {
        context->innermost_context_ = outer_;
    }
}

std::string with_context(std::string_view message) {
    std::string text(message);
    const ThreadContext* context = this_thread_if_created();
    if (context == nullptr || context->innermost_context() == nullptr) {
        return text;
    }
    // Outermost first: the lines read as the scopes nest.
    std::vector<const ContextScope*> scopes;
    for (const ContextScope* scope = context->innermost_context(); scope != nullptr;
         scope = scope->outer()) {
        scopes.push_back(scope);
    }
    for (auto scope = scopes.rbegin(); scope != scopes.rend(); ++scope) {
        text += '\n';
        text += (*scope)->line();
    }
    return text;
}

}  // namespace quarrow::test::detail
