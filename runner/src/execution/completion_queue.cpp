#include <utility>

#include "execution/execution.hpp"

namespace quarrow::test {

void CompletionQueue::push(TestCompletion completion) {
    {
        std::lock_guard guard(mutex_);
        if (count_ == ring_.size()) {
            std::vector<std::optional<TestCompletion>> larger(2 * ring_.size());
            for (std::size_t i = 0; i < count_; ++i) {
                larger[i] = std::move(ring_[(head_ + i) % ring_.size()]);
            }
            ring_ = std::move(larger);
            head_ = 0;
        }
        ring_[(head_ + count_) % ring_.size()].emplace(std::move(completion));
        ++count_;
    }
    ready_.notify_one();
}

TestCompletion CompletionQueue::take_front() {
    std::optional<TestCompletion>& slot = ring_[head_];
    TestCompletion completion = std::move(*slot);
    slot.reset();
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return completion;
}

TestCompletion CompletionQueue::pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return count_ != 0; });
    return take_front();
}

std::optional<TestCompletion> CompletionQueue::pop_until(
    std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_until(lock, deadline, [this] { return count_ != 0; })) {
        return std::nullopt;
    }
    return take_front();
}

}  // namespace quarrow::test
