/*
 * Recognizes a frame as the runner's by its address, inside a recorded symbol range, or by its
 * name, which starts with the namespace in mangled or readable form. The prefixes come from a
 * type's encoded name and the ranges from a symbol lookup, so compute has to run before contains
 * can match a frame.
 */
#include "execution/platform/runner_frames.hpp"

#include <backtrace.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <typeinfo>

#include "execution/platform/platform_hooks.hpp"

namespace quarrow::test::detail {

// The marker of the runner's internal namespace: the encoding of its name starts with the
// namespace's.
struct RunnerFrameMarker {};

namespace {

void ignore_error(void*, const char*, int) {}

// Reads a component's length in an encoded name; `at` moves past the digits.
std::size_t read_length(const char* encoded, std::size_t& at) {
    std::size_t length = 0;
    while (encoded[at] >= '0' && encoded[at] <= '9') {
        length = length * 10 + static_cast<std::size_t>(encoded[at] - '0');
        ++at;
    }
    return length;
}

}  // namespace

// Bytes beyond the array's capacity are dropped, which leaves a shorter prefix that matches more
// names.
void RunnerFrames::Prefix::append(const char* bytes, std::size_t count) {
    const std::size_t n = std::min(count, sizeof text - size);
    std::memcpy(text + size, bytes, n);
    size += n;
}

bool RunnerFrames::Prefix::begins(const char* name) const {
    // Without the size test, comparing zero bytes would make an empty prefix match every name.
    return size > 0 && std::strncmp(name, text, size) == 0;
}

void RunnerFrames::compute(backtrace_state* state) {
    // The marker's name is "N<length><component>...<length>RunnerFrameMarkerE": the components
    // before the last are the namespace, "_ZN7quarrow4test6detail" mangled and
    // "quarrow::test::detail::" readable.
    const char* encoded = typeid(RunnerFrameMarker).name();
    if (encoded[0] == 'N') {
        std::size_t at = 1;
        std::size_t last = 1;
        // Leaves `last` at the length digits of the final component. For
        // N7quarrow4test6detail17RunnerFrameMarkerE it goes through 1, 9 and 14 to 21, so the
        // first 21 bytes are the namespace alone, without the closing E.
        while (encoded[at] >= '0' && encoded[at] <= '9') {
            last = at;
            at += read_length(encoded, at);
        }
        mangled_.append("_Z", 2);
        mangled_.append(encoded, last);
        for (std::size_t i = 1; i < last;) {
            const std::size_t length = read_length(encoded, i);
            readable_.append(encoded + i, length);
            readable_.append("::", 2);
            i += length;
        }
    }
    const std::array<std::uintptr_t, kFailureEntryPoints> entry_points = failure_entry_points();
    for (std::size_t i = 0; i < kFailureEntryPoints; ++i) {
        ::backtrace_syminfo(
            state, entry_points[i],
            [](void* data, std::uintptr_t, const char*, std::uintptr_t start, std::uintptr_t size) {
                auto* range = static_cast<Range*>(data);
                range->begin = start;
                // A symbol of size 0 still covers its first address. A failed lookup leaves the
                // range empty, and it matches nothing.
                range->end = start + std::max<std::uintptr_t>(size, 1);
            },
            &ignore_error, &ranges_[i]);
    }
}

bool RunnerFrames::contains(std::uintptr_t pc, const char* name) const {
    for (const Range& range : ranges_) {
        if (pc >= range.begin && pc < range.end) {
            return true;
        }
    }
    return mangled_.begins(name) || readable_.begins(name);
}

}  // namespace quarrow::test::detail
