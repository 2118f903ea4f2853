// The floor runner. Usage:
//   FLOOR [--pool] [--creators C [--widen]] [--threads N] [--discard-cout] [--first K]
//   default   one new thread per test (2 MiB stack, named after the test), at most N at once,
//             completions handed back through a locked queue and joined by the main thread;
//   --creators C  still a new thread per test, at most N at once, but created by C creator threads,
//             each pinned to one CPU of the process's affinity mask, each creating its tests'
//             threads on its own CPU (pinned there, on 2 MiB stacks mapped once and reused) and
//             joining them; the N threads in flight are shared out over the creators; each takes
//             the next test from one counter. Completions go to the main thread, which prints the
//             results;
//   --widen   with --creators: each test's thread widens its affinity to the whole mask when it
//             starts (one system call per test), so that long tests spread over every CPU;
//   --pool    N threads started once, each taking the next test until none is left;
//   --discard-cout  what the tests print through std::cout is formatted and dropped: the cost of
//             printing through the one shared std::cout object alone, with capture costing nothing;
//   --first K only the first K tests (0: none, which leaves the cost of starting the process).
// N defaults to the number of logical processors. Each result prints one line, as a runner's
// report does, through buffered standard output.
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "floor.hpp"

namespace bench::floor {
namespace {

struct Case {
    const char* name;
    Body body;
};

std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

struct Completion {
    std::size_t index;
    bool passed;
};

class CompletionQueue {
  public:
    void push(Completion c) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(c);
        }
        ready_.notify_one();
    }
    Completion pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !items_.empty(); });
        Completion c = items_.front();
        items_.pop_front();
        return c;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Completion> items_;
};

bool run_body(const Case& c) {
    try {
        c.body();
        return true;
    } catch (...) {
        return false;
    }
}

struct Job {
    std::size_t index;
    CompletionQueue* queue;
};

void* run_one(void* argument) {
    const Job job = *static_cast<Job*>(argument);
    delete static_cast<Job*>(argument);
    const Case& c = cases()[job.index];
    char name[16];
    std::strncpy(name, c.name, sizeof name - 1);
    name[sizeof name - 1] = '\0';
    pthread_setname_np(pthread_self(), name);
    job.queue->push({job.index, run_body(c)});
    return nullptr;
}

void report(const Completion& c, std::size_t& failed) {
    std::fputs("test ", stdout);
    std::fputs(cases()[c.index].name, stdout);
    std::fputs(c.passed ? " ... ok\n" : " ... FAILED\n", stdout);
    failed += c.passed ? 0 : 1;
}

std::size_t run_thread_per_test(std::size_t threads) {
    const std::size_t n = cases().size();
    CompletionQueue queue;
    std::vector<pthread_t> handles(n);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024);
    std::size_t next = 0, running = 0, done = 0, failed = 0;
    while (done < n) {
        while (running < threads && next < n) {
            if (int error =
                    pthread_create(&handles[next], &attributes, run_one, new Job{next, &queue})) {
                std::fprintf(stderr, "pthread_create: %s\n", std::strerror(error));
                std::exit(2);
            }
            ++next;
            ++running;
        }
        const Completion c = queue.pop();
        pthread_join(handles[c.index], nullptr);
        --running;
        ++done;
        report(c, failed);
    }
    pthread_attr_destroy(&attributes);
    return failed;
}

// A creator thread of --creators: its CPU, its slots (a thread in flight each, with the stack it
// keeps), and the slots whose threads have finished and wait for the join.
struct Creator;

struct Slot {
    pthread_t handle{};
    void* stack = nullptr;
    Creator* owner = nullptr;
    std::size_t index = 0;
    std::size_t test = 0;
};

struct Creator {
    int cpu = 0;
    std::vector<Slot> slots;
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<std::size_t> done;
};

constexpr std::size_t kPinnedStack = 2 * 1024 * 1024;
constexpr std::size_t kGuard = 4096;

struct PinnedRun {
    CompletionQueue queue;
    std::atomic<std::size_t> next{0};
    cpu_set_t whole{};
    bool widen = false;
};

PinnedRun* pinned_run = nullptr;

void* run_pinned(void* argument) {
    Slot& slot = *static_cast<Slot*>(argument);
    if (pinned_run->widen) {
        sched_setaffinity(0, sizeof pinned_run->whole, &pinned_run->whole);
    }
    const Case& c = cases()[slot.test];
    char name[16];
    std::strncpy(name, c.name, sizeof name - 1);
    name[sizeof name - 1] = '\0';
    pthread_setname_np(pthread_self(), name);
    pinned_run->queue.push({slot.test, run_body(c)});
    Creator& owner = *slot.owner;
    {
        std::lock_guard lock(owner.mutex);
        owner.done.push_back(slot.index);
    }
    owner.finished.notify_one();
    return nullptr;
}

void run_creator(Creator& creator) {
    cpu_set_t own;
    CPU_ZERO(&own);
    CPU_SET(creator.cpu, &own);
    pthread_setaffinity_np(pthread_self(), sizeof own, &own);
    std::vector<std::size_t> free_slots;
    for (std::size_t i = 0; i < creator.slots.size(); ++i) {
        Slot& slot = creator.slots[i];
        slot.owner = &creator;
        slot.index = i;
        void* mapping = mmap(nullptr, kPinnedStack + kGuard, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (mapping == MAP_FAILED) {
            std::perror("mmap");
            std::exit(2);
        }
        mprotect(mapping, kGuard, PROT_NONE);
        slot.stack = mapping;
        free_slots.push_back(i);
    }
    std::size_t running = 0;
    std::vector<std::size_t> batch;
    const auto reap = [&] {
        {
            std::unique_lock lock(creator.mutex);
            creator.finished.wait(lock, [&] { return !creator.done.empty(); });
            batch.swap(creator.done);
        }
        for (const std::size_t i : batch) {
            pthread_join(creator.slots[i].handle, nullptr);
            free_slots.push_back(i);
            --running;
        }
        batch.clear();
    };
    const std::size_t n = cases().size();
    for (std::size_t test; (test = pinned_run->next.fetch_add(1)) < n;) {
        if (free_slots.empty()) {
            reap();
        }
        Slot& slot = creator.slots[free_slots.back()];
        free_slots.pop_back();
        slot.test = test;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstack(&attributes, static_cast<char*>(slot.stack) + kGuard, kPinnedStack);
        pthread_attr_setaffinity_np(&attributes, sizeof own, &own);
        if (int error = pthread_create(&slot.handle, &attributes, run_pinned, &slot)) {
            std::fprintf(stderr, "pthread_create: %s\n", std::strerror(error));
            std::exit(2);
        }
        pthread_attr_destroy(&attributes);
        ++running;
    }
    while (running > 0) {
        reap();
    }
}

std::size_t run_pinned_creators(std::size_t threads, std::size_t wanted, bool widen) {
    static PinnedRun run;
    pinned_run = &run;
    run.widen = widen;
    sched_getaffinity(0, sizeof run.whole, &run.whole);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &run.whole)) {
            cpus.push_back(cpu);
        }
    }
    const std::size_t n = cases().size();
    const std::size_t count = std::max<std::size_t>(1, std::min({wanted, cpus.size(), threads}));
    std::vector<Creator> creators(count);
    for (std::size_t i = 0; i < count; ++i) {
        creators[i].cpu = cpus[i];
        creators[i].slots.resize(threads / count + (i < threads % count ? 1 : 0));
    }
    std::vector<std::thread> started;
    for (Creator& creator : creators) {
        started.emplace_back([&creator] { run_creator(creator); });
    }
    std::size_t failed = 0;
    for (std::size_t done = 0; done < n; ++done) {
        report(run.queue.pop(), failed);
    }
    for (auto& t : started) {
        t.join();
    }
    return failed;
}

std::size_t run_pool(std::size_t threads) {
    const std::size_t n = cases().size();
    CompletionQueue queue;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < std::min(threads, n); ++t) {
        pool.emplace_back([&] {
            for (std::size_t i; (i = next.fetch_add(1)) < n;) {
                queue.push({i, run_body(cases()[i])});
            }
        });
    }
    std::size_t failed = 0;
    for (std::size_t done = 0; done < n; ++done) {
        report(queue.pop(), failed);
    }
    for (auto& t : pool) {
        t.join();
    }
    return failed;
}

}  // namespace

Registrar::Registrar(const char* name, Body body) {
    cases().push_back({name, body});
}

void check_failed(const char* expression, const char* file, int line) {
    throw std::runtime_error(std::string(file) + ":" + std::to_string(line) + ": " + expression);
}

}  // namespace bench::floor

namespace {

// Takes every byte and keeps none.
class DiscardingStreambuf final : public std::streambuf {
  protected:
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

}  // namespace

int main(int argc, char** argv) {
    bool pool = false;
    bool widen = false;
    std::size_t creators = 0;
    static DiscardingStreambuf discard;
    std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--pool") {
            pool = true;
        } else if (arg == "--creators" && i + 1 < argc) {
            creators = std::max(1UL, std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--widen") {
            widen = true;
        } else if (arg == "--discard-cout") {
            std::cout.rdbuf(&discard);
        } else if (arg == "--first" && i + 1 < argc) {
            auto& all = bench::floor::cases();
            all.resize(std::min<std::size_t>(all.size(), std::strtoul(argv[++i], nullptr, 10)));
        } else if (arg == "--threads" && i + 1 < argc) {
            threads = std::max(1UL, std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--pool] [--creators C [--widen]] [--threads N] [--discard-cout] "
                "[--first K]\n",
                argv[0]);
            return 2;
        }
    }
    const std::size_t n = bench::floor::cases().size();
    std::printf("running %zu tests\n", n);
    const std::size_t failed = pool ? bench::floor::run_pool(threads)
                               : creators > 0
                                   ? bench::floor::run_pinned_creators(threads, creators, widen)
                                   : bench::floor::run_thread_per_test(threads);
    std::printf("\ntest result: %s. %zu passed; %zu failed\n", failed ? "FAILED" : "ok", n - failed,
                failed);
    return failed ? 101 : 0;
}
