// Stack traces through libbacktrace. The library allocates with mmap, not malloc, so a trace can
// also be written from a signal handler (without demangling, which allocates).
#include <backtrace.h>
#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <typeinfo>

#include "execution/platform/platform.hpp"
#include "execution/platform/runner_frames.hpp"
#include "execution/platform/text_out.hpp"
#include "model/environment.hpp"

namespace quarrow::test::detail {

namespace {

std::atomic<backtrace_state*> g_state{nullptr};

void ignore_error(void*, const char*, int) {}

backtrace_state* trace_state() {
    backtrace_state* state = g_state.load(std::memory_order_acquire);
    if (state == nullptr) {
        backtrace_state* created =
            ::backtrace_create_state(nullptr, /*threaded=*/1, &ignore_error, nullptr);
        // A lost race leaks one small state; the library offers no way to free it.
        if (g_state.compare_exchange_strong(state, created)) {
            state = created;
        }
    }
    return state;
}

bool starts_with(const char* text, std::string_view prefix) {
    return std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

// The rule for the runner's own frames, filled by the first short trace: it reads the symbol
// tables, which costs more than the whole start of a short run, so a run that never writes a
// trace never pays it. The first trace may be written inside a signal handler, even one that
// interrupted the filling on the same thread: a trace that finds the rule being filled fills a
// copy of its own (fixed arrays on its stack) instead of waiting.
RunnerFrames g_runner_frames;
enum : int { kFramesEmpty, kFramesFilling, kFramesReady };
std::atomic<int> g_runner_frames_state{kFramesEmpty};

const RunnerFrames& runner_frames(backtrace_state* state, RunnerFrames& spare) {
    int expected = kFramesEmpty;
    if (g_runner_frames_state.compare_exchange_strong(expected, kFramesFilling,
                                                      std::memory_order_acquire)) {
        g_runner_frames.compute(state);
        g_runner_frames_state.store(kFramesReady, std::memory_order_release);
        return g_runner_frames;
    }
    if (expected == kFramesReady) {
        return g_runner_frames;
    }
    spare.compute(state);
    return spare;
}

// Frames of the C++ runtime between a failure and the runner's handlers (std::terminate).
bool is_runtime_frame(const char* name) {
    return starts_with(name, "_ZN10__cxxabiv1") || starts_with(name, "_ZSt9terminatev") ||
           starts_with(name, "__cxa_") || starts_with(name, "_Unwind_") ||
           starts_with(name, "__gxx_personality") || starts_with(name, "std::terminate");
}

struct SymbolName {
    char text[256] = {};
};

void copy_symbol(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
    auto* name = static_cast<SymbolName*>(data);
    if (symbol != nullptr) {
        std::strncpy(name->text, symbol, sizeof name->text - 1);
    }
}

class TraceWriter {
  public:
    TraceWriter(TextOut& out, TraceKind kind, std::uintptr_t fault_pc, const RunnerFrames* frames)
        : out_(out), kind_(kind), fault_pc_(fault_pc), frames_(frames) {}

    // Returns non-zero to stop the trace.
    int frame(std::uintptr_t pc, const char* file, int line, const char* function) {
        SymbolName symbol;
        if (function == nullptr) {
            ::backtrace_syminfo(trace_state(), pc, &copy_symbol, &ignore_error, &symbol);
            if (symbol.text[0] != '\0') {
                function = symbol.text;
            }
        }
        const char* name = function != nullptr ? function : "<unknown>";
        if (kind_ == TraceKind::Short) {
            if (skipping_) {
                const bool reached = fault_pc_ != 0
                                         ? pc == fault_pc_
                                         : !frames_->contains(pc, name) && !is_runtime_frame(name);
                if (!reached) {
                    return 0;
                }
                skipping_ = false;
            } else if (frames_->contains(pc, name)) {
                return 1;
            }
        }
        write_frame(pc, file, line, name);
        return 0;
    }

    void finish() {
        if (kind_ == TraceKind::Short) {
            out_.add("note: the runner's own frames are left out; run with `");
            out_.add(env::backtrace);
            out_.add("=full` for the complete stack backtrace\n");
        }
    }

  private:
    void write_frame(std::uintptr_t pc, const char* file, int line, const char* name) {
        const std::size_t index = shown_++;
        out_.add(index < 10 ? "   " : index < 100 ? "  " : " ");
        out_.add_decimal(index);
        out_.add(": ");
        if (kind_ == TraceKind::Full) {
            out_.add("0x");
            out_.add_hex(pc, 12);
            out_.add(" - ");
        }
        if (out_.may_allocate() && starts_with(name, "_Z")) {
            out_.add(demangle(name));
        } else {
            out_.add(name);
        }
        out_.add("\n");
        if (file != nullptr) {
            out_.add("             at ");
            out_.add(file);
            if (line > 0) {
                out_.add(":");
                out_.add_decimal(static_cast<std::uint64_t>(line));
            }
            out_.add("\n");
        }
    }

    TextOut& out_;
    TraceKind kind_;
    std::uintptr_t fault_pc_;
    const RunnerFrames* frames_;  // for a short trace only
    bool skipping_ = true;
    std::size_t shown_ = 0;
};

int on_frame(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
    return static_cast<TraceWriter*>(data)->frame(pc, file, line, function);
}

}  // namespace

void prepare_stack_traces() {
    (void)trace_state();
}

void write_stack_trace(TextOut& out, TraceKind kind, std::uintptr_t fault_pc) {
    out.add("stack backtrace:\n");
    backtrace_state* state = trace_state();
    if (state == nullptr) {
        out.add("   <stack trace unavailable>\n");
        return;
    }
    RunnerFrames spare;
    const RunnerFrames* frames = kind == TraceKind::Short ? &runner_frames(state, spare) : nullptr;
    TraceWriter writer(out, kind, fault_pc, frames);
    ::backtrace_full(state, 0, &on_frame, &ignore_error, &writer);
    writer.finish();
}

std::string demangle(const char* mangled) {
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || readable == nullptr) {
        std::free(readable);
        return mangled;
    }
    std::string result = readable;
    std::free(readable);
    return result;
}

}  // namespace quarrow::test::detail
