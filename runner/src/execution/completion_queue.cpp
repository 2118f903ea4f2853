#include "execution/execution.hpp"

namespace quarrow::test {

void CompletionQueue::push(TestCompletion completion) {
    {
        std::lock_guard guard(mutex_);
        items_.push_back(std::move(completion));
    }
    ready_.notify_one();
}

TestCompletion CompletionQueue::pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !items_.empty(); });
    TestCompletion completion = std::move(items_.front());
    items_.pop_front();
    return completion;
}

std::optional<TestCompletion> CompletionQueue::pop_until(
    std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_until(lock, deadline, [this] { return !items_.empty(); })) {
        return std::nullopt;
    }
    TestCompletion completion = std::move(items_.front());
    items_.pop_front();
    return completion;
}

}  // namespace quarrow::test
