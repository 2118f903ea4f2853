#include "run_control/termination_signals.hpp"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>

namespace quarrow::test {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::string_view kSignalNames[] = {"SIGTERM", "SIGINT", "SIGHUP"};
constexpr std::size_t kSignalCount = std::size(kSignals);
static_assert(std::size(kSignalNames) == kSignalCount, "one name per termination signal");

// The process-wide part of the watch, which the handler reads: written before the handlers are
// in place and after they are gone.
struct WatchState {
    struct sigaction previous[kSignalCount];
    bool installed[kSignalCount] = {};
    std::atomic<CompletionQueue*> queue{nullptr};
    std::atomic<int> received{0};
};
WatchState g_watch;

void set_default_action(int number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(number, &action, nullptr);
}

void on_termination_signal(int number) {
    const int saved_errno = errno;
    int none = 0;
    if (!g_watch.received.compare_exchange_strong(none, number)) {
        // The run is already ending: a second signal does not wait for the report.
        set_default_action(number);
        ::raise(number);
        errno = saved_errno;
        return;
    }
    if (CompletionQueue* queue = g_watch.queue.load()) {
        queue->interrupt();
    }
    errno = saved_errno;
}

}  // namespace

TerminationWatch::TerminationWatch(std::shared_ptr<CompletionQueue> queue)
    : queue_(std::move(queue)) {
    g_watch.queue.store(queue_.get());
    g_watch.received.store(0);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction action {};
        action.sa_handler = &on_termination_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (const int other : kSignals) {
            sigaddset(&action.sa_mask, other);
        }
        if (::sigaction(kSignals[i], &action, &g_watch.previous[i]) != 0) {
            continue;
        }
        g_watch.installed[i] = true;
        // A signal ignored by whoever started the process (nohup, a background job) stays so.
        if ((g_watch.previous[i].sa_flags & SA_SIGINFO) == 0 &&
            g_watch.previous[i].sa_handler == SIG_IGN) {
            ::sigaction(kSignals[i], &g_watch.previous[i], nullptr);
            g_watch.installed[i] = false;
        }
    }
}

TerminationWatch::~TerminationWatch() {
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (g_watch.installed[i]) {
            ::sigaction(kSignals[i], &g_watch.previous[i], nullptr);
            g_watch.installed[i] = false;
        }
    }
    g_watch.queue.store(nullptr);
}

int TerminationWatch::received() {
    return g_watch.received.load();
}

bool TerminationWatch::is_wake(const TestCompletion& completion) {
    return completion.seq == CompletionQueue::kInterruptSeq;
}

std::string_view TerminationWatch::name(int signal) {
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signal) {
            return kSignalNames[i];
        }
    }
    return "a signal";
}

void TerminationWatch::end_by_received_signal() {
    const int signal = received();
    std::fflush(stdout);
    set_default_action(signal);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal);
    (void)::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
    ::raise(signal);
    // Blocked elsewhere than in this thread's mask cannot happen; should the signal not end the
    // process, the run still fails.
    end_failed_run();
}

}  // namespace quarrow::test
