// Drives a report formatter through the calls of a run, keeping the run's counters and result
// lists the way the run loop does, so that whole reports can be compared.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/console_output.hpp"

namespace quarrow::testing {

using test::Duration;
using test::TestDescriptor;
using test::TestVerdict;

// Console settings for the tests: none, or with the pieces asked for.
test::ConsoleSettings multithreaded(test::ConsoleSettings settings = {});
test::ConsoleSettings timed(test::ConsoleSettings settings = {});  // default time limits
test::ConsoleSettings with_color(bool use_color, test::ConsoleSettings settings = {});

// Descriptors with names that live as long as the factory.
class Descriptors {
  public:
    TestDescriptor named(std::string name);
    TestDescriptor ignored(std::string name, std::optional<std::string> message = std::nullopt);

  private:
    std::deque<std::string> texts_;
};

class ReportScript {
  public:
    explicit ReportScript(std::unique_ptr<test::ReportFormatter> formatter)
        : formatter_(std::move(formatter)) {}

    test::RunState state;

    // run_start; sets total.
    void start(std::size_t count, std::optional<std::uint64_t> seed = std::nullopt);
    // test_start.
    void begin(const TestDescriptor& desc);
    // test_result, then the result is counted and listed.
    void end(const TestDescriptor& desc, const TestVerdict& verdict, std::string output = {},
             std::optional<Duration> exec_time = std::nullopt);
    // begin and end.
    void run(const TestDescriptor& desc, const TestVerdict& verdict, std::string output = {},
             std::optional<Duration> exec_time = std::nullopt);
    void timeout(const TestDescriptor& desc);
    // Sets the run's time and calls run_finish; returns its success flag.
    bool finish(Duration exec_time = std::chrono::milliseconds(10));

    test::ReportFormatter& formatter() { return *formatter_; }

  private:
    std::unique_ptr<test::ReportFormatter> formatter_;
};

// Adds one result to the state the way the run loop does after test_result.
void count_result(test::RunState& state, const TestDescriptor& desc, const TestVerdict& verdict,
                  std::string output);

// A sink that records writes and flushes, optionally claiming to be a terminal.
class EventSink final : public test::ByteSink {
  public:
    explicit EventSink(bool terminal = false) : terminal_(terminal) {}
    test::IoStatus write(std::string_view bytes) override;
    test::IoStatus flush() override;
    bool is_terminal() const override { return terminal_; }

    std::string text;
    // "write:{bytes}" and "flush", in call order; shared with a simulated console.
    std::vector<std::string>* events = nullptr;
    bool flush_fails = false;

  private:
    bool terminal_;
};

// A sink whose calls (writes and flushes alike) succeed until the `fail_at`-th (0-based), which
// and every later one fail with ENOSPC.
class FailingSink final : public test::ByteSink {
  public:
    explicit FailingSink(std::size_t fail_at) : fail_at_(fail_at) {}
    test::IoStatus write(std::string_view bytes) override;
    test::IoStatus flush() override;

    std::size_t calls = 0;
    std::string text;  // what the successful writes took

  private:
    test::IoStatus call();
    std::size_t fail_at_;
};

}  // namespace quarrow::testing
