// Which frames of a stack trace are the runner's own, for the abbreviated trace.
#pragma once

#include <cstddef>
#include <cstdint>

#include "execution/platform/platform_hooks.hpp"

struct backtrace_state;

namespace quarrow::test::detail {

// The runner's own frames: everything in its internal namespace (the failure facility's
// internals, the check templates, the worker and the handlers), and any address inside the
// public entry points of the failure facility (which frames of functions inlined into them
// share). The namespace is known by a marker type in it, so the rule follows the namespace
// wherever it moves, and the entry points by their addresses, so it follows their names.
// Filled by the first short trace, which may be written inside a signal handler (fixed arrays,
// no allocation); only read afterwards.
class RunnerFrames {
  public:
    void compute(backtrace_state* state);
    // `name` as the trace has it: mangled, or demangled by the debug information.
    bool contains(std::uintptr_t pc, const char* name) const;

  private:
    static constexpr std::size_t kPrefixSize = 96;
    struct Range {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
    };
    struct Prefix {
        char text[kPrefixSize] = {};
        std::size_t size = 0;
        void append(const char* bytes, std::size_t count);
        bool begins(const char* name) const;
    };

    Prefix mangled_;
    Prefix readable_;
    Range ranges_[kFailureEntryPoints];
};

}  // namespace quarrow::test::detail
