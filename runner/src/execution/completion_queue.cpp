#include <algorithm>
#include <thread>
#include <utility>

#include "execution/execution.hpp"
#include "internal/look_out.hpp"

namespace quarrow::test {

void CompletionQueue::push(TestCompletion completion) {
    {
        const std::lock_guard guard(ring_lock_);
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
        available_.store(true, std::memory_order_release);
    }
    // The run loop sets the flag before it looks at the ring for the last time, so either it sees
    // this completion there or this sees the flag. The mutex is held from that look until the
    // loop sleeps: the notification cannot fall between the two.
    if (waiting_.load()) {
        { const std::lock_guard guard(sleep_mutex_); }
        ready_.notify_one();
    }
}

TestCompletion CompletionQueue::take_front() {
    std::optional<TestCompletion>& slot = ring_[head_];
    TestCompletion completion = std::move(*slot);
    slot.reset();
    head_ = (head_ + 1) % ring_.size();
    --count_;
    if (count_ == 0) {
        available_.store(false, std::memory_order_relaxed);
    }
    return completion;
}

std::optional<TestCompletion> CompletionQueue::try_take() {
    const std::lock_guard guard(ring_lock_);
    if (count_ == 0) {
        return std::nullopt;
    }
    return take_front();
}

TestCompletion CompletionQueue::pop() {
    return *pop_until(std::chrono::steady_clock::time_point::max());
}

bool CompletionQueue::look_out(std::chrono::steady_clock::time_point deadline) const {
    const LookOut look_out(kLookOut, deadline);
    while (!available_.load(std::memory_order_acquire)) {
        if (!look_out.go_on()) {
            return false;
        }
    }
    return true;
}

std::optional<TestCompletion> CompletionQueue::pop_until(
    std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (std::optional<TestCompletion> completion = try_take()) {
            return completion;
        }
        if (look_out(deadline)) {
            continue;
        }
        std::unique_lock lock(sleep_mutex_);
        waiting_.store(true);
        std::optional<TestCompletion> completion = try_take();
        if (!completion) {
            if (deadline == std::chrono::steady_clock::time_point::max()) {
                ready_.wait(lock);
            } else if (ready_.wait_until(lock, deadline) == std::cv_status::timeout) {
                completion = try_take();
                waiting_.store(false);
                return completion;
            }
        }
        waiting_.store(false);
        if (completion) {
            return completion;
        }
    }
}

}  // namespace quarrow::test
