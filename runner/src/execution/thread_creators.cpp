// The creator threads of a parallel run and the choice of a CPU for each test.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "execution/execution_internal.hpp"
#include "internal/look_out.hpp"
#include "internal/spin_lock.hpp"

namespace quarrow::test {

namespace detail {

namespace {

struct ProcessCpus {
    cpu_set_t mask;
    std::vector<int> cpus;
};

// Read once: the set a worker widens to must not change under workers that are still starting.
const ProcessCpus& process_cpus() {
    static const ProcessCpus cpus = [] {
        ProcessCpus read{};
        read.cpus = allowed_cpus(read.mask);
        return read;
    }();
    return cpus;
}

void publish(WorkerHandle::State& state, WorkerHandle::State::Phase phase) {
    state.phase.store(phase, std::memory_order_release);
    state.phase.notify_all();
}

}  // namespace

const cpu_set_t& process_cpu_mask() {
    return process_cpus().mask;
}

// A thread bound to one CPU that makes the workers handed to it, one after the other, and joins
// them when they end. It ends once it has been stopped, has made every worker handed to it before
// and has joined them all: a creator of a test that never ends waits for it until the process
// ends.
class Creator {
  public:
    // The work lists have room for this many entries from the start, and keep it: a worker's
    // report that it is ending then allocates nothing, and so sets up no allocator arena for the
    // worker's thread.
    static constexpr std::size_t kRoom = 64;

    explicit Creator(int cpu) : cpu_(cpu) {
        pending_.reserve(kRoom);
        ending_.reserve(kRoom);
        joined_.reserve(kRoom);
        reaped_.reserve(kRoom);
    }

    // False when no thread could be made for it.
    static bool start(const std::shared_ptr<Creator>& creator) {
        // The thread holds the creator: its workers may outlive the run.
        try {
            std::thread([creator] { creator->run(); }).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

    // Hands a start over. `released` receives the states of the workers joined since, for the
    // run loop to let go of: what the loop's thread allocated is freed there, into its own
    // arena, and not by creators, which would contend with the loop for that arena's lock (8% of
    // the loop's time with 10,000 trivial tests on 15 CPUs).
    void hand(WorkerStart start, std::vector<std::shared_ptr<WorkerHandle::State>>& released) {
        set_worker_creator(start.job, this);
        {
            const std::lock_guard guard(work_lock_);
            pending_.push_back(std::move(start));
            has_work_.store(true);
            for (std::shared_ptr<WorkerHandle::State>& state : reaped_) {
                released.push_back(std::move(state));
            }
            reaped_.clear();
        }
        wake();
    }

    void ending(std::shared_ptr<WorkerHandle::State> state) {
        {
            const std::lock_guard guard(work_lock_);
            ending_.push_back(std::move(state));
            has_work_.store(true);
        }
        wake();
    }

    void stop() {
        {
            const std::lock_guard guard(work_lock_);
            stopping_ = true;
            has_work_.store(true);
        }
        wake();
    }

  private:
    // After its last piece of work a creator looks out for the next one this long before it
    // sleeps: in a run of short tests the next comes sooner, and a sleeping creator has to be woken
    // from another CPU, which costs the run loop about what making the thread costs. The run loop
    // may have a dozen completions to report before it gets to this creator's next start: with 15
    // CPUs and 10,000 trivial tests, 50 µs left 40% of the starts to a sleeping creator (100 ms
    // against 65 ms with 200 µs). It yields while it looks, so the worker it has just made on its
    // CPU runs, and stops looking when the CPU has other work (see LookOut).
    static constexpr std::chrono::microseconds kLookOut{200};

    // The creator sets `sleeping_` before it looks at `has_work_` for the last time, so either it
    // sees the work or this sees it sleeping. The mutex is held from that look until it sleeps.
    void wake() {
        if (sleeping_.load()) {
            { const std::lock_guard guard(sleep_mutex_); }
            wake_.notify_one();
        }
    }

    // Joins the workers that have ended by now; the others stay for a later look. The joined
    // ones' states wait for the run loop (see hand).
    void reap(std::vector<std::shared_ptr<WorkerHandle::State>>& ending, std::size_t& outstanding) {
        std::size_t kept = 0;
        for (std::shared_ptr<WorkerHandle::State>& state : ending) {
            if (::pthread_tryjoin_np(state->thread, nullptr) != 0) {
                ending[kept++] = std::move(state);
                continue;
            }
            release_thread_stack(std::exchange(state->stack, nullptr));
            if (state->failed_after_delivery.load(std::memory_order_acquire)) {
                report_failed_after_delivery(state->record.test_name());
            }
            --outstanding;
            joined_.push_back(std::move(state));
        }
        ending.resize(kept);
        if (joined_.empty()) {
            return;
        }
        {
            const std::lock_guard guard(work_lock_);
            for (std::shared_ptr<WorkerHandle::State>& state : joined_) {
                reaped_.push_back(std::move(state));
            }
        }
        joined_.clear();
    }

    void look_out(std::vector<std::shared_ptr<WorkerHandle::State>>& ending,
                  std::size_t& outstanding) {
        const LookOut look_out(kLookOut);
        while (!has_work_.load(std::memory_order_acquire)) {
            if (!ending.empty()) {
                reap(ending, outstanding);
            }
            if (!look_out.go_on()) {
                return;
            }
        }
    }

    // Sleeps until there is work; while a worker that said it was ending still runs (a
    // thread-local object's destructor may hold it up), only for `patience`.
    void sleep_until_work(bool endless, std::chrono::milliseconds patience) {
        std::unique_lock lock(sleep_mutex_);
        sleeping_.store(true);
        if (endless) {
            while (!has_work_.load()) {
                wake_.wait(lock);
            }
        } else if (!has_work_.load()) {
            (void)wake_.wait_for(lock, patience);
        }
        sleeping_.store(false);
    }

    void run() {
        (void)bind_this_thread(cpu_);
        if (ThreadContext* context = this_thread()) {
            context->report_as_main_thread();
        }
        std::vector<WorkerStart> starts;
        std::vector<std::shared_ptr<WorkerHandle::State>> ended;
        std::vector<std::shared_ptr<WorkerHandle::State>> ending;
        starts.reserve(kRoom);
        ended.reserve(kRoom);
        ending.reserve(kRoom);
        std::size_t outstanding = 0;
        constexpr std::chrono::milliseconds kFirstPatience{1};
        constexpr std::chrono::milliseconds kLastPatience{64};
        std::chrono::milliseconds patience = kFirstPatience;
        for (;;) {
            look_out(ending, outstanding);
            const std::size_t lingering = ending.size();
            sleep_until_work(lingering == 0, patience);
            bool stopping = false;
            {
                const std::lock_guard guard(work_lock_);
                has_work_.store(false, std::memory_order_relaxed);
                starts.swap(pending_);
                ended.swap(ending_);
                stopping = stopping_;
            }
            // Joined first: their stacks serve the next workers. A worker tells its creator just
            // before its thread ends, so the join rarely has to wait; a worker that is still
            // running does not keep the creator from its other work.
            ending.insert(ending.end(), std::make_move_iterator(ended.begin()),
                          std::make_move_iterator(ended.end()));
            ended.clear();
            reap(ending, outstanding);
            for (WorkerStart& start : starts) {
                if (make(start)) {
                    ++outstanding;
                }
            }
            starts.clear();
            // A worker that lingers is looked at less and less often.
            patience = lingering != 0 && ending.size() >= lingering
                           ? std::min(patience * 2, kLastPatience)
                           : kFirstPatience;
            if (stopping && outstanding == 0) {
                return;
            }
        }
    }

    // True when a worker thread was made.
    bool make(WorkerStart& start) const {
        WorkerHandle::State& state = *start.state;
        // A thread inherits its creator's binding: only a worker for another CPU needs its own.
        const int error = create_thread(&state.thread, &worker_main, start.job, &state.stack,
                                        start.cpu == cpu_ ? -1 : start.cpu);
        if (error == 0) {
            publish(state, WorkerHandle::State::kOwnThread);
            return true;
        }
        if (error != EAGAIN) {
            refused_worker_thread(error);
        }
        // A temporary resource limit: the test runs on this thread, whose later work waits. The
        // test sees the process's CPUs, as on a worker of its own.
        set_worker_creator(start.job, nullptr);
        state.thread = ::pthread_self();
        publish(state, WorkerHandle::State::kBorrowedThread);
        widen_this_thread(process_cpu_mask());
        run_without_thread(start.job);
        (void)bind_this_thread(cpu_);
        return false;
    }

    const int cpu_;
    // The creator's own: workers joined in one look, on their way to `reaped_`.
    std::vector<std::shared_ptr<WorkerHandle::State>> joined_;
    SpinLock work_lock_;
    std::vector<WorkerStart> pending_;
    std::vector<std::shared_ptr<WorkerHandle::State>> ending_;
    // Joined workers' states, for the run loop to take with its next start.
    std::vector<std::shared_ptr<WorkerHandle::State>> reaped_;
    bool stopping_ = false;
    std::atomic<bool> has_work_{false};

    std::mutex sleep_mutex_;
    std::condition_variable wake_;
    std::atomic<bool> sleeping_{false};
};

void worker_ending(Creator& creator, std::shared_ptr<WorkerHandle::State> state) {
    creator.ending(std::move(state));
}

}  // namespace detail

struct ThreadCreators::Shared {
    // Per placement, which is one CPU of the process: its number, how many of the run's tests
    // are on it, when its last test ended, and its creator (an index into `creators`, or -1).
    std::vector<int> cpus;
    std::vector<std::uint32_t> running;
    std::vector<std::uint64_t> freed_at;
    std::vector<int> creator_of;
    std::vector<std::shared_ptr<detail::Creator>> creators;
    std::uint64_t clock = 0;
    // The creator that makes the next worker for a CPU without one of its own.
    std::size_t next_remote = 0;
    // Joined workers' states taken from a creator, let go of by the loop.
    std::vector<std::shared_ptr<WorkerHandle::State>> released;
    // The placement the run loop keeps to itself while the run's tests are short (-1: none), and
    // how long a test takes from its start to its end, as a moving average.
    int loop_placement = -1;
    std::chrono::nanoseconds typical{kLongTests * 2};
    // While the loop keeps a CPU: tests ended since it last looked whether other threads take
    // that CPU from it, and what it saw then (-1: the system does not tell).
    std::uint32_t ended_since_look = 0;
    std::chrono::steady_clock::time_point looked_at;
    std::int64_t waited_at_look = -1;
    // After another thread took it, the loop keeps no CPU for this many tests' ends, twice as
    // many each time.
    std::uint32_t hold_off = 0;
    std::uint32_t next_hold_off = kFirstHoldOff;

    // A run loop that shares its CPU with a worker or a creator loses it whenever they run, and
    // with it every start and result of the run: with 10,000 trivial tests on 15 CPUs it lost
    // the CPU for 20 µs or more about 630 times, and the run took 62 against 52 ms on a CPU of
    // its own. Tests that take a while leave the loop idle, and then it needs no CPU and every
    // CPU runs tests. Between the two bounds the loop keeps what it has.
    static constexpr std::chrono::microseconds kShortTests{200};
    static constexpr std::chrono::microseconds kLongTests{500};
    // On a loaded machine another process may want that CPU too; unbound, the loop goes where
    // the scheduler finds room. Every few milliseconds the loop looks how long it waited for its
    // CPU: an eighth of the time gives it up.
    static constexpr std::uint32_t kLookEvery = 32;
    static constexpr std::chrono::milliseconds kLookPeriod{2};
    static constexpr std::uint32_t kFirstHoldOff = 1024;
    static constexpr std::uint32_t kLastHoldOff = 65536;
};

ThreadCreators::ThreadCreators(std::unique_ptr<Shared> shared) : shared_(std::move(shared)) {}

bool ThreadCreators::tests_are_short() const {
    return shared_->typical < Shared::kLongTests;
}

ThreadCreators::~ThreadCreators() {
    for (const std::shared_ptr<detail::Creator>& creator : shared_->creators) {
        creator->stop();
    }
    if (shared_->loop_placement >= 0) {
        detail::widen_this_thread(detail::process_cpu_mask());
    }
}

std::unique_ptr<ThreadCreators> ThreadCreators::for_run(std::uint64_t wanted) {
    const std::vector<int>& cpus = detail::process_cpus().cpus;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>({kMaxCreators, cpus.size(), wanted}));
    if (count < 2) {
        return nullptr;
    }
    auto shared = std::make_unique<Shared>();
    shared->cpus = cpus;
    shared->running.assign(cpus.size(), 0);
    shared->freed_at.assign(cpus.size(), 0);
    shared->creator_of.assign(cpus.size(), -1);
    shared->released.reserve(detail::Creator::kRoom);
    for (std::size_t i = 0; i < count; ++i) {
        auto creator = std::make_shared<detail::Creator>(cpus[i]);
        if (!detail::Creator::start(creator)) {
            break;
        }
        shared->creator_of[i] = static_cast<int>(i);
        shared->creators.push_back(std::move(creator));
    }
    // With fewer, the run loop makes the workers itself, as it does when the system refuses
    // threads for a while.
    auto creators = std::make_unique<ThreadCreators>(std::move(shared));
    if (creators->shared().creators.size() < 2) {
        return nullptr;
    }
    return creators;
}

namespace detail {

int place_worker(ThreadCreators& creators, int& cpu) {
    ThreadCreators::Shared& shared = creators.shared();
    // The fewest tests first; then a CPU with a creator, which starts the worker without waking
    // another CPU; then the CPU freed last, whose creator is the likeliest to be awake.
    // The loop's own CPU, while it has one, takes no test.
    const auto kept = static_cast<std::size_t>(shared.loop_placement);
    std::size_t best = kept == 0 ? 1 : 0;
    for (std::size_t i = best + 1; i < shared.cpus.size(); ++i) {
        if (i == kept) {
            continue;
        }
        if (shared.running[i] != shared.running[best]) {
            if (shared.running[i] < shared.running[best]) {
                best = i;
            }
            continue;
        }
        const bool own = shared.creator_of[i] >= 0;
        const bool best_own = shared.creator_of[best] >= 0;
        if (own != best_own) {
            if (own) {
                best = i;
            }
            continue;
        }
        if (shared.freed_at[i] > shared.freed_at[best]) {
            best = i;
        }
    }
    ++shared.running[best];
    cpu = shared.cpus[best];
    return static_cast<int>(best);
}

void hand_to_creator(ThreadCreators& creators, int placement, WorkerStart start) {
    ThreadCreators::Shared& shared = creators.shared();
    const auto index = static_cast<std::size_t>(placement);
    std::size_t creator = 0;
    if (shared.creator_of[index] >= 0) {
        creator = static_cast<std::size_t>(shared.creator_of[index]);
    } else {
        creator = shared.next_remote;
        shared.next_remote = (shared.next_remote + 1) % shared.creators.size();
    }
    shared.creators[creator]->hand(std::move(start), shared.released);
    shared.released.clear();
}

namespace {

void give_loop_cpu_back(ThreadCreators::Shared& shared) {
    widen_this_thread(process_cpu_mask());
    shared.loop_placement = -1;
}

// Gives the run loop's thread the CPU it runs on, or gives it back, as the tests' lengths and
// the loop's waits for that CPU say.
void keep_loop_cpu(ThreadCreators::Shared& shared) {
    using Shared = ThreadCreators::Shared;
    using Clock = std::chrono::steady_clock;
    if (shared.hold_off > 0) {
        --shared.hold_off;
    }
    if (shared.loop_placement < 0) {
        if (shared.typical >= Shared::kShortTests || shared.hold_off > 0) {
            return;
        }
        const int cpu = current_cpu();
        const auto found = std::find(shared.cpus.begin(), shared.cpus.end(), cpu);
        if (found != shared.cpus.end() && bind_this_thread(cpu)) {
            shared.loop_placement = static_cast<int>(found - shared.cpus.begin());
            shared.ended_since_look = 0;
            shared.looked_at = Clock::now();
            shared.waited_at_look = this_thread_wait_ns();
        }
        return;
    }
    if (shared.typical > Shared::kLongTests) {
        give_loop_cpu_back(shared);
        return;
    }
    if (++shared.ended_since_look < Shared::kLookEvery) {
        return;
    }
    shared.ended_since_look = 0;
    const Clock::time_point now = Clock::now();
    const auto period =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - shared.looked_at);
    if (period < Shared::kLookPeriod) {
        return;
    }
    const std::int64_t waited = this_thread_wait_ns();
    if (waited >= 0 && shared.waited_at_look >= 0 &&
        (waited - shared.waited_at_look) * 8 > period.count()) {
        give_loop_cpu_back(shared);
        shared.hold_off = shared.next_hold_off;
        shared.next_hold_off = std::min(shared.next_hold_off * 2, Shared::kLastHoldOff);
    }
    shared.looked_at = now;
    shared.waited_at_look = waited;
}

}  // namespace

void release_placement(ThreadCreators& creators, int placement, std::chrono::nanoseconds took) {
    ThreadCreators::Shared& shared = creators.shared();
    const auto index = static_cast<std::size_t>(placement);
    --shared.running[index];
    shared.freed_at[index] = ++shared.clock;
    // One test in 16 moves the average by a 16th of the difference; a test that hangs for
    // seconds counts as a long one, not as a hundred.
    constexpr std::chrono::nanoseconds kLongest = std::chrono::milliseconds(10);
    shared.typical += (std::min(took, kLongest) - shared.typical) / 16;
    keep_loop_cpu(shared);
}

}  // namespace detail
}  // namespace quarrow::test
