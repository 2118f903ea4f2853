// SIGTERM, SIGINT and SIGHUP during a run: the handler only records the signal and wakes the run
// loop, which finishes the report on its own thread; then the process ends by that signal.
#pragma once

#include <memory>
#include <string_view>

#include "execution/execution.hpp"
#include "model/test_result.hpp"

namespace quarrow::test {

// Watches for the termination signals while it lives. A signal puts a wake-up completion (see
// is_wake) on the queue; the run loop ends the run when it takes it. A second signal ends the
// process at once. Signals that were ignored when the watch began stay ignored.
class TerminationWatch {
  public:
    explicit TerminationWatch(std::shared_ptr<CompletionQueue> queue);
    // Puts the earlier actions back.
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

    // The first termination signal received, or 0.
    static int received();
    // True for the completion that a signal put on the queue: it belongs to no test.
    static bool is_wake(const TestCompletion& completion);
    // "SIGTERM", "SIGINT" or "SIGHUP".
    static std::string_view name(int signal);

    // Ends the process by the signal received: its default action back, then raised again.
    [[noreturn]] static void end_by_received_signal();

  private:
    // Interrupted by the handler (an async-signal-safe wake-up of the run loop).
    std::shared_ptr<CompletionQueue> queue_;
};

}  // namespace quarrow::test
