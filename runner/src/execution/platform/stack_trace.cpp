// Stack traces through libbacktrace. The library allocates with mmap, not malloc, so a trace can
// also be written from a signal handler (without demangling, which allocates).
#include <backtrace.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <typeinfo>

#include "execution/execution_internal.hpp"
#include "execution/platform/platform.hpp"
#include "quarrow/test/check.hpp"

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
    return !prefix.empty() && std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

}  // namespace

// Marks the runner's internal namespace: its name's encoding gives the prefix of every frame
// there, so the rule follows the namespace wherever it moves.
struct RunnerFrameMarker {};

namespace {

// The runner's own frames: everything in its internal namespace (the failure facility's
// internals, the check templates, the worker and the handlers), and any address inside the
// public entry points of the failure facility (which frames of functions inlined into them
// share). Names come mangled from the debug information or the symbol table.
class RunnerFrames {
  public:
    // Computed once, before any signal handler can need it (see prepare_stack_traces).
    void compute(backtrace_state* state) {
        // "N<len><name>...<len>RunnerFrameMarkerE": every component but the last.
        const char* encoded = typeid(RunnerFrameMarker).name();
        std::size_t end = 0;
        std::size_t last = 0;
        if (encoded[0] == 'N') {
            end = 1;
            while (encoded[end] >= '0' && encoded[end] <= '9') {
                last = end;
                std::size_t length = 0;
                while (encoded[end] >= '0' && encoded[end] <= '9') {
                    length = length * 10 + static_cast<std::size_t>(encoded[end] - '0');
                    ++end;
                }
                end += length;
            }
        }
        append(mangled_, mangled_size_, "_Z");
        append(mangled_, mangled_size_, std::string_view(encoded, last));
        for (std::size_t i = 1; i < last;) {
            std::size_t length = 0;
            while (encoded[i] >= '0' && encoded[i] <= '9') {
                length = length * 10 + static_cast<std::size_t>(encoded[i] - '0');
                ++i;
            }
            append(readable_, readable_size_, std::string_view(encoded + i, length));
            append(readable_, readable_size_, "::");
            i += length;
        }
        const std::uintptr_t entry_points[] = {
            reinterpret_cast<std::uintptr_t>(&quarrow::test::fail),
            reinterpret_cast<std::uintptr_t>(&quarrow::test::runner_failure),
            reinterpret_cast<std::uintptr_t>(&fail_equality),
        };
        static_assert(std::size(entry_points) == kEntryPoints);
        for (std::size_t i = 0; i < kEntryPoints; ++i) {
            ::backtrace_syminfo(state, entry_points[i], &note_range, &ignore_error, &ranges_[i]);
        }
        computed_.store(true, std::memory_order_release);
    }

    bool computed() const { return computed_.load(std::memory_order_acquire); }

    bool contains(std::uintptr_t pc, const char* name) const {
        for (const Range& range : ranges_) {
            if (pc >= range.begin && pc < range.end) {
                return true;
            }
        }
        return starts_with(name, std::string_view(mangled_, mangled_size_)) ||
               starts_with(name, std::string_view(readable_, readable_size_));
    }

  private:
    static constexpr std::size_t kEntryPoints = 3;
    struct Range {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
    };

    static void append(char (&to)[96], std::size_t& size, std::string_view text) {
        const std::size_t n = std::min(text.size(), sizeof to - size);
        std::memcpy(to + size, text.data(), n);
        size += n;
    }

    static void note_range(void* data, std::uintptr_t, const char*, std::uintptr_t start,
                           std::uintptr_t size) {
        auto* range = static_cast<Range*>(data);
        range->begin = start;
        range->end = start + std::max<std::uintptr_t>(size, 1);
    }

    char mangled_[96] = {};
    std::size_t mangled_size_ = 0;
    char readable_[96] = {};
    std::size_t readable_size_ = 0;
    Range ranges_[kEntryPoints];
    std::atomic<bool> computed_{false};
};

RunnerFrames g_runner_frames;
std::once_flag g_runner_frames_once;

void compute_runner_frames(backtrace_state* state) {
    std::call_once(g_runner_frames_once, [state] { g_runner_frames.compute(state); });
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
    TraceWriter(TextOut& out, TraceKind kind, std::uintptr_t fault_pc)
        : out_(out), kind_(kind), fault_pc_(fault_pc) {}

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
                const bool reached =
                    fault_pc_ != 0 ? pc == fault_pc_
                                   : !g_runner_frames.contains(pc, name) && !is_runtime_frame(name);
                if (!reached) {
                    return 0;
                }
                skipping_ = false;
            } else if (g_runner_frames.contains(pc, name)) {
                return 1;
            }
        }
        write_frame(pc, file, line, name);
        return 0;
    }

    void finish() {
        if (kind_ == TraceKind::Short) {
            out_.add(
                "note: the runner's own frames are left out; run with `QUARROW_BACKTRACE=full` "
                "for the complete stack backtrace\n");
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
    bool skipping_ = true;
    std::size_t shown_ = 0;
};

int on_frame(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
    return static_cast<TraceWriter*>(data)->frame(pc, file, line, function);
}

}  // namespace

void prepare_stack_traces() {
    if (backtrace_state* state = trace_state()) {
        compute_runner_frames(state);
    }
}

void write_stack_trace(TextOut& out, TraceKind kind, std::uintptr_t fault_pc) {
    out.add("stack backtrace:\n");
    backtrace_state* state = trace_state();
    if (state == nullptr) {
        out.add("   <stack trace unavailable>\n");
        return;
    }
    if (kind == TraceKind::Short && !g_runner_frames.computed()) {
        // Not yet prepared, so not inside a signal handler (the handlers are installed after).
        compute_runner_frames(state);
    }
    TraceWriter writer(out, kind, fault_pc);
    ::backtrace_full(state, 0, &on_frame, &ignore_error, &writer);
    writer.finish();
}

}  // namespace quarrow::test::detail
