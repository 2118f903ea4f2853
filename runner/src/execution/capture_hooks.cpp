// The process-wide capture hooks: the standard C++ streams routed per thread, capture inheritance
// by new threads (see thread_spawn.cpp) and the abort flush (see abort_flush.cpp), which is
// installed with capture off as well.
#include <atomic>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "execution/execution_internal.hpp"

namespace quarrow::test::detail {

namespace {

// A stream buffer without a put area: every write reaches the calling thread's routing at once,
// which keeps the buffer itself free of shared mutable state.
class ThreadRoutedStreambuf final : public std::streambuf {
  public:
    explicit ThreadRoutedStreambuf(StdStream stream) : stream_(stream) {}

  protected:
    // The common case inline, the rest in functions of their own: the common case then needs no
    // stack frame.
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (count > 0 &&
            stage_stream_piece(std::string_view(text, static_cast<std::size_t>(count)))) {
            return count;
        }
        return route(text, count);
    }

    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof()) &&
            stage_stream_piece(traits_type::to_char_type(c))) {
            return c;
        }
        return route_overflow(c);
    }

    int sync() override {
        sync_stream(stream_);
        return 0;
    }

  private:
    [[gnu::noinline]] std::streamsize route(const char* text, std::streamsize count) {
        if (count > 0) {
            write_stream_bytes(stream_, std::string_view(text, static_cast<std::size_t>(count)));
        }
        return count;
    }

    [[gnu::noinline]] int_type route_overflow(int_type c) {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char ch = traits_type::to_char_type(c);
            write_stream_bytes(stream_, std::string_view(&ch, 1));
        }
        return traits_type::not_eof(c);
    }

    StdStream stream_;
};

RoutedStreams g_routed;
std::atomic<bool> g_hooks_installed{false};
std::atomic<bool> g_crash_reports_installed{false};

}  // namespace

const RoutedStreams& routed_streams() {
    return g_routed;
}

bool capture_hooks_installed() {
    return g_hooks_installed.load(std::memory_order_acquire);
}

bool crash_reports_installed() {
    return g_crash_reports_installed.load(std::memory_order_acquire);
}

}  // namespace quarrow::test::detail

namespace quarrow::test {

void install_capture_hooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        using detail::StdStream;
        // The stream buffers are never destroyed: the standard streams use them until the very
        // end of the process, after static destructors.
        std::cout.flush();
        std::cerr.flush();
        std::clog.flush();
        detail::g_routed = {new detail::ThreadRoutedStreambuf(StdStream::Stdout),
                            new detail::ThreadRoutedStreambuf(StdStream::Stderr),
                            new detail::ThreadRoutedStreambuf(StdStream::Stderr)};
        std::cout.rdbuf(detail::g_routed.out);
        std::cerr.rdbuf(detail::g_routed.err);
        std::clog.rdbuf(detail::g_routed.log);
        install_crash_reports();
        detail::g_hooks_installed.store(true, std::memory_order_release);
    });
}

void install_crash_reports() {
    static std::once_flag once;
    std::call_once(once, [] {
        detail::prepare_stack_traces();
        detail::install_abort_handlers();
        if (detail::ThreadContext* context = detail::this_thread()) {
            context->ensure_signal_stack();
        }
        detail::g_crash_reports_installed.store(true, std::memory_order_release);
    });
}

}  // namespace quarrow::test
