// Appending to a capture buffer the way test bodies do: through std::cout with the capture hooks
// installed, line by line and in pieces, and through the runner's own print call; by a test's
// only thread and, for one line shape, by a test that has started threads of its own.
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <string_view>

#include "execution/execution_internal.hpp"
#include "quarrow/test.hpp"

namespace {

namespace detail = quarrow::test::detail;

// Points the calling thread's output at a fresh capture buffer for one benchmark, emptying it
// now and then so that the timing is of appending, not of growing one huge string.
// With `shared`, the buffer is set up as when the test has started a thread of its own: every
// thread then keeps its partial line and appends whole lines under the buffer's lock.
class CaptureScope {
  public:
    explicit CaptureScope(bool shared = false)
        : buffer_(std::make_shared<detail::CaptureBuffer>()) {
        quarrow::test::install_capture_hooks();
        detail::this_thread()->set_capture_target(buffer_);
        if (shared) {
            (void)detail::this_thread()->inheritance(/*share_capture=*/true);
        }
    }
    ~CaptureScope() { (void)detail::this_thread()->take_capture_target(); }
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;

    void trim() { buffer_->trim(1U << 20); }

  private:
    std::shared_ptr<detail::CaptureBuffer> buffer_;
};

void capture_cout_line(benchmark::State& state) {
    CaptureScope capture;
    int i = 0;
    for (auto _ : state) {
        std::cout << "line " << i++ << '\n';
        capture.trim();
    }
}
BENCHMARK(capture_cout_line);

void capture_cout_line_shared(benchmark::State& state) {
    CaptureScope capture(/*shared=*/true);
    int i = 0;
    for (auto _ : state) {
        std::cout << "line " << i++ << '\n';
        capture.trim();
    }
}
BENCHMARK(capture_cout_line_shared);

void capture_cout_long_line(benchmark::State& state) {
    CaptureScope capture;
    const std::string line(200, 'x');
    for (auto _ : state) {
        std::cout << line << '\n';
        capture.trim();
    }
}
BENCHMARK(capture_cout_long_line);

void capture_cout_endl(benchmark::State& state) {
    CaptureScope capture;
    for (auto _ : state) {
        std::cout << "value: " << 42 << std::endl;
        capture.trim();
    }
}
BENCHMARK(capture_cout_endl);

void capture_println(benchmark::State& state) {
    CaptureScope capture;
    for (auto _ : state) {
        quarrow::test::println("line 12345 of the output");
        capture.trim();
    }
}
BENCHMARK(capture_println);

}  // namespace
