// The report escapers on captured output: the JSON string escape and the JUnit CDATA wrapping,
// on plain lines (the common case) and on text full of the characters each must rewrite.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "reports/machine_reports.hpp"

namespace {

// Appends whole units only, so the text can exceed size by up to one unit less a byte: the 25-byte
// plain line with size 64 gives three copies, 75 bytes. The reserve covers that excess, and the
// unit must not be empty or the loop would never end.
std::string repeat_to(std::string_view unit, std::size_t size) {
    std::string text;
    text.reserve(size + unit.size());
    while (text.size() < size) {
        text.append(unit);
    }
    return text;
}

constexpr std::string_view kPlainLine = "line 12345 of the output\n";
constexpr std::string_view kJsonHeavy = "say \"hi\"\t\\ \x01\x1b[0m\r\n";
// The "]]>" matters because it would close a CDATA section early.
constexpr std::string_view kXmlHeavy = "a ]]> b <? c \x1b[0m \xEF\xBF\xBE \xFF\n";

// The escaper is a template argument, so each instantiation names its target at compile time.
template <std::string (*Escape)(std::string_view)>
void run_escape(benchmark::State& state, std::string_view unit) {
    const std::string input = repeat_to(unit, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Escape(input));
    }
    // Counts the real input length, not the requested one: 75 bytes an iteration, not 64, for the
    // plain line.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input.size()));
}

void json_escape_plain(benchmark::State& state) {
    run_escape<quarrow::test::json_escape>(state, kPlainLine);
}
void json_escape_heavy(benchmark::State& state) {
    run_escape<quarrow::test::json_escape>(state, kJsonHeavy);
}
void cdata_wrap_plain(benchmark::State& state) {
    run_escape<quarrow::test::cdata_wrap>(state, kPlainLine);
}
void cdata_wrap_heavy(benchmark::State& state) {
    run_escape<quarrow::test::cdata_wrap>(state, kXmlHeavy);
}

BENCHMARK(json_escape_plain)->Arg(64)->Arg(64 << 10);
BENCHMARK(json_escape_heavy)->Arg(64)->Arg(64 << 10);
BENCHMARK(cdata_wrap_plain)->Arg(64)->Arg(64 << 10);
BENCHMARK(cdata_wrap_heavy)->Arg(64)->Arg(64 << 10);

}  // namespace
