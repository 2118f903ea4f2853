// The run loop's own CPU in a run with creator threads: kept while tests are short, given back to
// the tests when they take a while, and never left bound once the run is over; and whether the
// loop looks out for completions.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "execution/execution_internal.hpp"

namespace quarrow::test {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

std::set<int> cpus_of_this_thread() {
    cpu_set_t mask;
    std::set<int> cpus;
    for (const int cpu : detail::allowed_cpus(mask)) {
        cpus.insert(cpu);
    }
    return cpus;
}

class LoopCpu : public ::testing::Test {
  protected:
    void SetUp() override {
        process_ = cpus_of_this_thread();
        if (process_.size() < 2) {
            GTEST_SKIP() << "needs at least 2 CPUs";
        }
        creators_ = ThreadCreators::for_run(process_.size());
        ASSERT_NE(creators_, nullptr);
    }

    // Starts and ends `count` tests one after the other, each taking `took`.
    void run_tests(int count, std::chrono::nanoseconds took) {
        for (int i = 0; i < count; ++i) {
            int cpu = -1;
            const int placement = detail::place_worker(*creators_, cpu);
            detail::release_placement(*creators_, placement, took);
        }
    }

    // The CPUs of `count` tests started at once and left running.
    std::multiset<int> start_at_once(std::size_t count, std::vector<int>& placements) {
        std::multiset<int> cpus;
        for (std::size_t i = 0; i < count; ++i) {
            int cpu = -1;
            placements.push_back(detail::place_worker(*creators_, cpu));
            cpus.insert(cpu);
        }
        return cpus;
    }

    void end_all(const std::vector<int>& placements, std::chrono::nanoseconds took) {
        for (const int placement : placements) {
            detail::release_placement(*creators_, placement, took);
        }
    }

    std::set<int> process_;
    std::unique_ptr<ThreadCreators> creators_;
};

TEST_F(LoopCpu, ShortTestsLeaveTheLoopItsCpuAndLongOnesTakeItBack) {
    // Before any test has ended, the loop has no CPU of its own: every CPU takes a test.
    std::vector<int> placements;
    std::multiset<int> cpus = start_at_once(process_.size(), placements);
    EXPECT_EQ(std::set<int>(cpus.begin(), cpus.end()), process_);
    end_all(placements, microseconds(5));
    EXPECT_EQ(cpus_of_this_thread(), process_);

    run_tests(64, microseconds(5));
    EXPECT_TRUE(creators_->tests_are_short());
    const std::set<int> loop = cpus_of_this_thread();
    ASSERT_EQ(loop.size(), 1U);
    EXPECT_EQ(loop.count(sched_getcpu()), 1U);
    // Twice as many tests as CPUs at once: none on the loop's CPU, the others share.
    placements.clear();
    cpus = start_at_once(2 * process_.size(), placements);
    EXPECT_EQ(cpus.count(*loop.begin()), 0U);
    EXPECT_EQ(std::set<int>(cpus.begin(), cpus.end()).size(), process_.size() - 1);

    // Tests of 10 ms: the loop lets go of its CPU, which takes tests again.
    end_all(placements, milliseconds(10));
    run_tests(64, milliseconds(10));
    EXPECT_EQ(cpus_of_this_thread(), process_);
    // And it sleeps as soon as no completion is ready, instead of looking out for one.
    EXPECT_FALSE(creators_->tests_are_short());
    placements.clear();
    cpus = start_at_once(process_.size(), placements);
    EXPECT_EQ(std::set<int>(cpus.begin(), cpus.end()), process_);
    end_all(placements, milliseconds(10));
}

// Another thread that wants the loop's CPU (another process, on a loaded machine) takes it from
// the loop, which then runs wherever the scheduler finds room, for a while.
TEST_F(LoopCpu, ALoopThatWaitsForItsCpuGivesItUp) {
    if (detail::this_thread_wait_ns() < 0) {
        GTEST_SKIP() << "the system keeps no scheduler statistics";
    }
    run_tests(64, microseconds(5));
    ASSERT_EQ(cpus_of_this_thread().size(), 1U);
    std::atomic<bool> stop{false};
    // Made by the loop's thread, it shares its binding.
    std::thread rival([&stop] {
        while (!stop.load(std::memory_order_relaxed)) {
        }
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (cpus_of_this_thread().size() == 1 && std::chrono::steady_clock::now() < until) {
        run_tests(32, microseconds(5));
    }
    stop.store(true);
    rival.join();
    EXPECT_EQ(cpus_of_this_thread(), process_);
    // Short tests do not bind it again at once.
    run_tests(512, microseconds(5));
    EXPECT_EQ(cpus_of_this_thread(), process_);
}

TEST_F(LoopCpu, TheRunsEndGivesTheLoopEveryCpuBack) {
    run_tests(64, microseconds(5));
    ASSERT_EQ(cpus_of_this_thread().size(), 1U);
    creators_.reset();
    EXPECT_EQ(cpus_of_this_thread(), process_);
}

}  // namespace
}  // namespace quarrow::test
