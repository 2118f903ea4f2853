// The floors of the suite comparisons: the same test bodies run by the bare primitives of a
// thread-per-test runner, or by a pool of pre-started threads, with none of a real runner's
// features. What a runner costs above these is what its own machinery adds.
#pragma once

#include <cstddef>

namespace bench::floor {

using Body = void (*)();

// Registers a test body under a name; used by the generated suites' static registrars.
struct Registrar {
    Registrar(const char* name, Body body);
};

// Stops the test: a failed check.
[[noreturn]] void check_failed(const char* expression, const char* file, int line);

}  // namespace bench::floor

#define BENCH_FLOOR_EQ(left, right)                                                \
    do {                                                                           \
        if (!((left) == (right)))                                                  \
            ::bench::floor::check_failed(#left " == " #right, __FILE__, __LINE__); \
    } while (false)
