// What the current test prints, captured for the test itself to read: the safe replacement for
// swapping the buffer of std::cout (`std::cout.rdbuf(ss.rdbuf())`), which is a process-wide
// change that tests running at the same time see too.
#pragma once

#include <memory>
#include <string>

namespace quarrow::test {

// From its construction until stop() (or its destruction), what the constructing thread writes
// through std::cout, std::cerr, std::clog and the print calls, and what threads that it starts
// meanwhile write, goes here instead of into the test's captured output. Writes of other threads
// (other tests) are not seen. Made, read and ended on the one thread; instances on one thread nest.
//
//   quarrow::test::CapturedOutput out;
//   greet(std::cout);
//   QUARROW_ASSERT_EQ(out.stop(), "hello\n");
class CapturedOutput {
  public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // The bytes captured so far, this thread's unfinished line included.
    std::string str() const;
    // Ends the capture (later writes go where they went before) and returns every byte captured.
    // Once ended, returns what was captured.
    std::string stop();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quarrow::test
