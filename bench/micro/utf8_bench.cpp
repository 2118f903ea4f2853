// The lossy UTF-8 decoder on captured output: plain ASCII (the common case), valid multi-byte
// text, and text with ill-formed sequences that each become one replacement character.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/utf8.hpp"

namespace {

// The last unit is never cut, so no multi-byte sequence is split at the end of the input; size is
// therefore a minimum. An empty unit would loop forever.
std::string repeat_to(std::string_view unit, std::size_t size) {
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() < size) {
        text.append(unit);
    }
    return text;
}

void run_lossy(benchmark::State& state, std::string_view unit) {
    const std::string input = repeat_to(unit, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(quarrow::test::utf8_lossy(input));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.size()));
}

void utf8_lossy_ascii(benchmark::State& state) {
    run_lossy(state, "line 12345 of the output\n");
}
void utf8_lossy_multibyte(benchmark::State& state) {
    // Sequences of two, three and four bytes, 16 bytes a unit, so size 64 gives exactly four
    // copies.
    run_lossy(state, "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\n");
}
void utf8_lossy_ill_formed(benchmark::State& state) {
    // A lead byte with no continuation, an encoded surrogate, and two bytes that never occur in
    // UTF-8. The 12-byte unit makes 72 bytes for size 64.
    run_lossy(state, "ok \xC3 \xED\xA0\x80 \xFF\xFE\n");
}

BENCHMARK(utf8_lossy_ascii)->Arg(64)->Arg(64 << 10);
BENCHMARK(utf8_lossy_multibyte)->Arg(64)->Arg(64 << 10);
BENCHMARK(utf8_lossy_ill_formed)->Arg(64)->Arg(64 << 10);

void utf8_validate_ascii(benchmark::State& state) {
    // Valid throughout, so there is no error at which a check could stop early; 65,536 requested
    // bytes become 2,622 lines, 65,550 bytes.
    const std::string input =
        repeat_to("line 12345 of the output\n", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(quarrow::test::is_valid_utf8(input));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.size()));
}
BENCHMARK(utf8_validate_ascii)->Arg(64 << 10);

}  // namespace
