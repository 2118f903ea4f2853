// What a running test records besides its output: failures of non-fatal checks, a skip, and
// the context lines of its failure reports. Reached from every thread the test started.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quarrow::test::detail {

struct TestRecord;

// Gives the calling thread a fresh record for one test body, for as long as the scope lives.
class TestRecordScope {
  public:
    explicit TestRecordScope(std::string_view test_name);
    ~TestRecordScope();
    TestRecordScope(const TestRecordScope&) = delete;
    TestRecordScope& operator=(const TestRecordScope&) = delete;

    // The message of the first failure that a non-fatal check recorded, on any of the test's
    // threads.
    std::optional<std::string> first_failure() const;
    // The reason the test gave when it skipped itself (a text that lives for the whole process),
    // unless a check failed before.
    std::optional<std::string_view> skip_reason() const;

  private:
    std::shared_ptr<TestRecord> record_;
    std::shared_ptr<TestRecord> outer_;
};

// The calling thread's record, for the thread creation hook to hand to a new thread.
std::shared_ptr<TestRecord> current_test_record();
// Makes `record` the calling thread's record (on a thread just started by a test).
void adopt_test_record(std::shared_ptr<TestRecord> record);

// The name of the test whose body the calling thread runs; empty outside a test.
std::string_view current_test_name();

// The message followed by the context lines in scope on the calling thread, one per line.
std::string with_context(std::string_view message);

// Keeps a text for the rest of the process: descriptors hold only texts that live that long.
std::string_view intern_text(std::string text);

}  // namespace quarrow::test::detail
