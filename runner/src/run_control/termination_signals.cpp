#include "run_control/termination_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

namespace quarrow::test {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr std::string_view kSignalNames[] = {"SIGTERM", "SIGINT", "SIGHUP"};
constexpr std::size_t kSignalCount = std::size(kSignals);
static_assert(std::size(kSignalNames) == kSignalCount, "one name per termination signal");

// The sequence number of the wake-up completion: no selected test has it.
constexpr std::size_t kWakeSeq = std::numeric_limits<std::size_t>::max();
// What the relay thread reads: a signal arrived, or the watch ends.
constexpr char kSignalled = 's';
constexpr char kStop = 'x';
constexpr std::size_t kRelayStackSize = std::size_t{256} * 1024;

// The process-wide part of the watch, which the handler reads: written before the handlers are
// in place and after they are gone.
struct WatchState {
    struct sigaction previous[kSignalCount];
    bool installed[kSignalCount] = {};
    int wake_write = -1;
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
    (void)::write(g_watch.wake_write, &kSignalled, 1);
    errno = saved_errno;
}

}  // namespace

struct TerminationWatch::Relay {
    int wake_read;
    std::shared_ptr<CompletionQueue> queue;

    static void* main(void* raw) {
        const std::unique_ptr<Relay> relay(static_cast<Relay*>(raw));
        for (;;) {
            char byte = 0;
            const ssize_t n = ::read(relay->wake_read, &byte, 1);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0 || byte == kStop) {
                return nullptr;
            }
            TestCompletion wake;
            wake.seq = kWakeSeq;
            relay->queue->push(std::move(wake));
        }
    }
};

TerminationWatch::TerminationWatch(std::shared_ptr<CompletionQueue> queue) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;  // without a way to wake the run loop, the signals keep their actions
    }
    // The handler must never block on a full pipe; one byte wakes the relay as well as many.
    (void)::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    // A small stack of its own, so that the relay starts whatever the stack size rule says; the
    // usual one when that size cannot be had (large thread-local storage).
    auto relay = std::make_unique<Relay>(Relay{fds[0], std::move(queue)});
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, kRelayStackSize);
    relaying_ = ::pthread_create(&relay_, &attributes, &Relay::main, relay.get()) == 0 ||
                ::pthread_create(&relay_, nullptr, &Relay::main, relay.get()) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!relaying_) {
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    (void)relay.release();
    wake_read_ = fds[0];
    g_watch.wake_write = fds[1];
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
    if (relaying_) {
        while (::write(g_watch.wake_write, &kStop, 1) < 0 && errno == EINTR) {
        }
        ::pthread_join(relay_, nullptr);
        ::close(std::exchange(g_watch.wake_write, -1));
        ::close(wake_read_);
    }
}

int TerminationWatch::received() {
    return g_watch.received.load();
}

bool TerminationWatch::is_wake(const TestCompletion& completion) {
    return completion.seq == kWakeSeq;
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
