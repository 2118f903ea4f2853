// The standard C++ streams as a test leaves them: a test that swaps the buffer of std::cout,
// std::cerr or std::clog and never swaps it back, or leaves one in a failed state, would silence
// every later test. The runner puts them back when the test ends.
#include <atomic>
#include <iostream>
#include <string>

#include "execution/execution_internal.hpp"

namespace quarrow::test::detail {

namespace {

// Tests between their start and their stream check, and how many have started in all.
std::atomic<long> g_running{0};
std::atomic<unsigned long> g_started{0};

// What one stream was left with, or nothing when it is as the capture hooks set it.
std::string left_behind(std::ostream& stream, std::streambuf* routed, const char* name) {
    std::string found;
    if (stream.rdbuf() != routed) {
        found = std::string(name) + " with another stream buffer";
    }
    const std::ios_base::iostate state = stream.rdstate();
    if (state != std::ios_base::goodbit) {
        found +=
            found.empty() ? std::string(name) + " in a failed state (" : " and in a failed state (";
        found += (state & std::ios_base::badbit) != 0 ? "badbit" : "failbit";
        found += ")";
    }
    if (!found.empty()) {
        stream.rdbuf(routed);  // also clears the state
    }
    return found;
}

}  // namespace

StreamCheck::StreamCheck() : active_(capture_hooks_installed()) {
    if (active_) {
        const long running = g_running.fetch_add(1, std::memory_order_acq_rel);
        start_ = g_started.fetch_add(1, std::memory_order_acq_rel);
        alone_ = running == 0;
    }
}

StreamCheck::~StreamCheck() {
    if (active_) {
        g_running.fetch_sub(1, std::memory_order_acq_rel);
    }
}

std::optional<std::string> StreamCheck::finish() const {
    if (!active_) {
        return std::nullopt;
    }
    // While other tests run, one of them may be inside its own swap: the streams are checked by
    // whichever test ends with none running beside it.
    if (g_running.load(std::memory_order_acquire) != 1) {
        return std::nullopt;
    }
    const RoutedStreams& routed = routed_streams();
    std::string found;
    const auto add = [&found](const std::string& item) {
        if (!item.empty()) {
            found += found.empty() ? "" : ", ";
            found += item;
        }
    };
    add(left_behind(std::cout, routed.out, "std::cout"));
    add(left_behind(std::cerr, routed.err, "std::cerr"));
    add(left_behind(std::clog, routed.log, "std::clog"));
    if (found.empty()) {
        return std::nullopt;
    }
    const bool ran_alone = alone_ && g_started.load(std::memory_order_acquire) == start_ + 1;
    return (ran_alone ? "test left " : "this test or one running at the same time left ") + found +
           "; the runner put the stream back for later tests";
}

}  // namespace quarrow::test::detail
