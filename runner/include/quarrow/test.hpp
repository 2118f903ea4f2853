// The one header a test executable includes.
//
//   #include <quarrow/test.hpp>
//
//   QUARROW_TEST(parses_empty_input) {
//       QUARROW_ASSERT_EQ(parse(""), Parsed{});
//   }
//   QUARROW_TEST(talks_to_network, quarrow::test::ignore("needs a network"))
//   QUARROW_TEST(rejects_overflow, quarrow::test::should_panic("overflow"))
//
//   int main(int argc, char** argv) {
//       quarrow::test::run_registered_tests(quarrow::test::registered_tests(), argc, argv);
//   }
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarrow/test/captured_output.hpp"
#include "quarrow/test/check.hpp"
#include "quarrow/test/context.hpp"
#include "quarrow/test/descriptor.hpp"
#include "quarrow/test/skip.hpp"
#include "quarrow/test/source_location.hpp"

namespace quarrow::test {

// The runner's entry: parses the arguments (program name first), runs or lists the selected
// tests and reports them. Returns when nothing failed; otherwise ends the process with status 101.
void run_registered_tests(std::span<const TestDescriptor> registry,
                          std::span<const std::string> arguments);
void run_registered_tests(std::span<const TestDescriptor> registry, int argc,
                          const char* const* argv);

// The runner's own print calls. Captured like std::cout and std::cerr while a test runs.
void print(std::string_view text);
void println(std::string_view text);
void eprint(std::string_view text);
void eprintln(std::string_view text);

// Registration attributes, given after the test's name.
struct IgnoreAttribute {
    std::optional<std::string_view> message;
    constexpr IgnoreAttribute operator()(std::string_view reason) const { return {reason}; }
};
// The test is skipped unless the run asks for ignored tests; optionally with a reason.
inline constexpr IgnoreAttribute ignore{};

struct ShouldPanicAttribute {
    ShouldPanic value{ShouldPanic::Kind::Yes, {}};
    constexpr ShouldPanicAttribute operator()(std::string_view expected) const {
        return {ShouldPanic{ShouldPanic::Kind::YesWithMessage, expected}};
    }
};
// The test passes only if its body fails; optionally the failure text must contain a substring.
inline constexpr ShouldPanicAttribute should_panic{};

struct TestTypeAttribute {
    TestType type;
};
// The kind of test, for time limits and report class names. Tests are integration tests unless
// marked otherwise.
inline constexpr TestTypeAttribute unit{TestType::Unit};
inline constexpr TestTypeAttribute integration{TestType::Integration};
inline constexpr TestTypeAttribute doc{TestType::Doc};

// What a benchmark's body is handed. In a test run a benchmark runs once, as a test: `iter` calls
// the measured code once.
class Bencher {
  public:
    template <typename Body>
    void iter(Body&& body) {
        ++iterations_;
        std::forward<Body>(body)();
    }
    // How often `iter` ran the measured code.
    std::uint64_t iterations() const { return iterations_; }

  private:
    std::uint64_t iterations_ = 0;
};

namespace detail {

constexpr void apply_attribute(TestDescriptor& d, IgnoreAttribute a) {
    d.ignore = true;
    d.ignore_message = a.message;
}
constexpr void apply_attribute(TestDescriptor& d, ShouldPanicAttribute a) {
    d.should_panic = a.value;
}
constexpr void apply_attribute(TestDescriptor& d, TestTypeAttribute a) {
    d.test_type = a.type;
}

// The suite that tests declared in a scope belong to; see QUARROW_SUITE. No name: no suite.
struct SuiteName {
    std::string_view name;
};

// "{suite}::{name}", kept for the whole process.
std::string_view suite_test_name(std::string_view suite, std::string_view name);

template <typename... Attributes>
TestDescriptor make_descriptor(SuiteName suite, std::string_view name, TestBody body,
                               SourceLocation name_at, Attributes... attributes) {
    TestDescriptor d;
    // Tests of a suite are unit tests unless marked otherwise; plain tests are integration tests.
    if (!suite.name.empty()) {
        d.name = suite_test_name(suite.name, name);
        d.test_type = TestType::Unit;
    } else {
        d.name = name;
    }
    d.body = body;
    d.source_path = name_at.file;
    d.start_line = name_at.line;
    d.start_col = name_at.column;
    d.end_line = name_at.line;
    d.end_col = name_at.column + name.size();
    (apply_attribute(d, attributes), ...);
    return d;
}

struct Registrar {
    explicit Registrar(const TestDescriptor& descriptor) { register_test(descriptor); }
};

// Location of the name inside `QUARROW_TEST(name, ...)`.
inline SourceLocation name_location(SourceLocation macro_start, std::size_t head_length) {
    macro_start.column += static_cast<std::uint32_t>(head_length);
    return macro_start;
}

}  // namespace detail
}  // namespace quarrow::test

// The suite of tests declared outside every QUARROW_SUITE: none. QUARROW_SUITE declares a better
// match for the call `quarrow_suite_(0)` in its own scope.
constexpr ::quarrow::test::detail::SuiteName quarrow_suite_(long) {
    return {};
}

#define QUARROW_TEST_CONCAT_(a, b) a##b
#define QUARROW_TEST_CONCAT(a, b) QUARROW_TEST_CONCAT_(a, b)
#define QUARROW_TEST_FIRST_(first, ...) first
#define QUARROW_TEST_REST_(first, ...) __VA_OPT__(, ) __VA_ARGS__

// `text` is the whole argument text of the user's invocation, for the name's column.
#define QUARROW_REGISTER_(name, adapter, head, text, ...)                          \
    static const ::quarrow::test::detail::Registrar QUARROW_TEST_CONCAT(           \
        quarrow_registrar_, name){::quarrow::test::detail::make_descriptor(        \
        quarrow_suite_(0), #name, adapter,                                         \
        ::quarrow::test::detail::name_location(QUARROW_MACRO_LOCATION(head, text), \
                                               sizeof(head) - 1) __VA_ARGS__)};

#define QUARROW_TEST_IMPL_(name, text, ...)                                                      \
    static void QUARROW_TEST_CONCAT(quarrow_test_, name)();                                      \
    static ::quarrow::test::TestResult QUARROW_TEST_CONCAT(quarrow_adapter_, name)() {           \
        QUARROW_TEST_CONCAT(quarrow_test_, name)();                                              \
        return ::quarrow::test::TestResult::success();                                           \
    }                                                                                            \
    QUARROW_REGISTER_(name, &QUARROW_TEST_CONCAT(quarrow_adapter_, name), "QUARROW_TEST(", text, \
                      __VA_ARGS__)                                                               \
    static void QUARROW_TEST_CONCAT(quarrow_test_, name)()

#define QUARROW_STATUS_TEST_IMPL_(name, text, ...)                                                \
    static int QUARROW_TEST_CONCAT(quarrow_test_, name)();                                        \
    static ::quarrow::test::TestResult QUARROW_TEST_CONCAT(quarrow_adapter_, name)() {            \
        return ::quarrow::test::termination_from_status(                                          \
            QUARROW_TEST_CONCAT(quarrow_test_, name)());                                          \
    }                                                                                             \
    QUARROW_REGISTER_(name, &QUARROW_TEST_CONCAT(quarrow_adapter_, name), "QUARROW_STATUS_TEST(", \
                      text, __VA_ARGS__)                                                          \
    static int QUARROW_TEST_CONCAT(quarrow_test_, name)()

// Declares and registers a test; the body follows as a block:
//   QUARROW_TEST(name) { ... }
//   QUARROW_TEST(name, quarrow::test::ignore, quarrow::test::unit) { ... }
#define QUARROW_TEST(...)                                              \
    QUARROW_TEST_IMPL_(QUARROW_TEST_FIRST_(__VA_ARGS__), #__VA_ARGS__, \
                       QUARROW_TEST_REST_(__VA_ARGS__))

// A test whose body returns a status code: 0 passes, anything else fails with the code.
#define QUARROW_STATUS_TEST(...)                                              \
    QUARROW_STATUS_TEST_IMPL_(QUARROW_TEST_FIRST_(__VA_ARGS__), #__VA_ARGS__, \
                              QUARROW_TEST_REST_(__VA_ARGS__))

#define QUARROW_BENCH_IMPL_(name, text, ...)                                                      \
    static void QUARROW_TEST_CONCAT(quarrow_test_, name)(::quarrow::test::Bencher&);              \
    static ::quarrow::test::TestResult QUARROW_TEST_CONCAT(quarrow_adapter_, name)() {            \
        ::quarrow::test::Bencher bencher;                                                         \
        QUARROW_TEST_CONCAT(quarrow_test_, name)(bencher);                                        \
        return ::quarrow::test::TestResult::success();                                            \
    }                                                                                             \
    QUARROW_REGISTER_(name, &QUARROW_TEST_CONCAT(quarrow_adapter_, name), "QUARROW_BENCH(", text, \
                      __VA_ARGS__)                                                                \
    static void QUARROW_TEST_CONCAT(quarrow_test_, name)(::quarrow::test::Bencher & bencher)

// A benchmark: its body takes the Bencher that times it, as `bencher`:
//   QUARROW_BENCH(sorts_a_million) { bencher.iter([] { ... }); }
// In a test run it runs once, as a test; with --bench (and without --test) it is reported ignored.
#define QUARROW_BENCH(...)                                              \
    QUARROW_BENCH_IMPL_(QUARROW_TEST_FIRST_(__VA_ARGS__), #__VA_ARGS__, \
                        QUARROW_TEST_REST_(__VA_ARGS__))

#include "quarrow/test/families.hpp"
