/*
 * Passes completions from many producers to one consumer through a locked ring and a change
 * counter that the consumer sleeps on. A producer stores its completion, or the interruption flag,
 * before it advances the counter. The consumer reads the counter before it looks for either, and
 * sleeps only on the value it read. That order on both sides keeps a wake-up from being lost.
 */
#include <time.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include "execution/execution.hpp"
#include "execution/platform/platform.hpp"
#include "internal/look_out.hpp"

namespace quarrow::test {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "interrupt is called from signal handlers");

// The steady clock counts from the same origin as CLOCK_MONOTONIC, which the wait takes.
timespec monotonic_time(std::chrono::steady_clock::time_point point) {
    const auto since = point.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    // Only the part below a whole second goes here: 2.5 s gives tv_sec 2 and tv_nsec 500000000.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
    timespec result{};
    result.tv_sec = static_cast<std::time_t>(seconds.count());
    result.tv_nsec = static_cast<long>(nanoseconds.count());
    return result;
}

}  // namespace

void CompletionQueue::push(TestCompletion completion) {
    {
        const std::lock_guard guard(ring_lock_);
        if (count_ == ring_.size()) {
            std::vector<std::optional<TestCompletion>> larger(2 * ring_.size());
            // Unrolls the ring so that the oldest completion lands at index 0: with 16 slots and
            // head_ 5, slot 5 moves to 0 and slot 4 to 15. Copying the slots in place would break
            // the order, since the modulus changes with the size.
            for (std::size_t i = 0; i < count_; ++i) {
                larger[i] = std::move(ring_[(head_ + i) % ring_.size()]);
            }
            ring_ = std::move(larger);
            head_ = 0;
        }
        ring_[(head_ + count_) % ring_.size()].emplace(std::move(completion));
        ++count_;
    }
    // Seen by a consumer either in the ring (it looks after reading `changes_`) or as a changed
    // word when it goes to sleep; it is only woken when it may be asleep.
    changes_.fetch_add(1);
    if (consumer_waiting_.load()) {
        detail::wake_word_waiters(changes_);
    }
}

void CompletionQueue::interrupt() {
    // Takes no lock, because the signal may have interrupted a holder of ring_lock_ on this very
    // thread.
    interrupted_.store(true);
    changes_.fetch_add(1);
    detail::wake_word_waiters(changes_);
}

std::optional<TestCompletion> CompletionQueue::take_ready() {
    {
        const std::lock_guard guard(ring_lock_);
        if (count_ != 0) {
            // Taken out whole: the slot is left empty, not holding a moved-from completion.
            std::optional<TestCompletion> completion = std::exchange(ring_[head_], std::nullopt);
            head_ = (head_ + 1) % ring_.size();
            --count_;
            return completion;
        }
    }
    // Reached only with an empty ring, so queued completions go first; the exchange folds repeated
    // interruptions into one.
    if (interrupted_.exchange(false)) {
        TestCompletion interruption;
        interruption.seq = kInterruptSeq;
        return interruption;
    }
    return std::nullopt;
}

std::optional<TestCompletion> CompletionQueue::wait_for(
    const std::chrono::steady_clock::time_point* deadline) {
    const std::optional<timespec> until =
        deadline != nullptr ? std::optional(monotonic_time(*deadline)) : std::nullopt;
    for (;;) {
        const std::uint32_t seen = changes_.load();
        if (std::optional<TestCompletion> completion = take_ready()) {
            return completion;
        }
        // Checked after take_ready, so a completion that is already there is returned even when
        // the deadline has passed.
        if (deadline != nullptr && std::chrono::steady_clock::now() >= *deadline) {
            return std::nullopt;
        }
        if (changes_.load() != seen ||
            ready_soon(deadline != nullptr ? *deadline
                                           : std::chrono::steady_clock::time_point::max())) {
            continue;
        }
        consumer_waiting_.store(true);
        detail::wait_on_word(changes_, seen, until ? &*until : nullptr);
        consumer_waiting_.store(false);
    }
}

TestCompletion CompletionQueue::pop() {
    // Without a deadline wait_for has no path that returns nothing, so the dereference holds.
    return std::move(*wait_for(nullptr));
}

std::optional<TestCompletion> CompletionQueue::pop_until(
    std::chrono::steady_clock::time_point deadline) {
    return wait_for(&deadline);
}

bool CompletionQueue::ready_soon(std::chrono::steady_clock::time_point deadline) {
    // Read before has_ready: a push after that check then shows as a changed counter in the loop
    // below.
    const std::uint32_t seen = changes_.load();
    if (has_ready()) {
        return true;
    }
    if (!look_out_) {
        return false;
    }
    const LookOut look_out(kLookOut, deadline);
    while (changes_.load() == seen) {
        if (!look_out.go_on()) {
            return false;
        }
    }
    return true;
}

bool CompletionQueue::has_ready() {
    {
        const std::lock_guard guard(ring_lock_);
        if (count_ != 0) {
            return true;
        }
    }
    return interrupted_.load();
}

}  // namespace quarrow::test
