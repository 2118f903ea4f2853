// The failure facility and the checks built on it.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "quarrow/test/source_location.hpp"

namespace quarrow::test {

// Stops the current test with a failure. The failure report (thread, location, message and,
// when asked for, a stack trace) is written at this point into the test's captured output, or
// to standard error when capture is off; then the test's stack unwinds, releasing everything the
// test built, and the runner turns the failure into the test's verdict. On the runner's own
// thread the process ends with status 101.
[[noreturn]] void fail(std::string message, SourceLocation location);

namespace detail {

// What `fail` throws. Deliberately not a std::exception, so that test code catching those does
// not swallow a failed check.
struct TestFailure {
    std::string message;
    SourceLocation location;
};

// The quoted form of a text: double quotes around it, with \" \\ \t \r \n \0 escaped and other
// control characters written as \u{hex}.
std::string quote_text(std::string_view text);

template <typename T>
concept Streamable = requires(std::ostream& os, const T& value) {
    os << value;
};

template <typename T>
concept TextLike = std::convertible_to<const T&, std::string_view>;

// The printed form of a value in a failure message.
template <typename T>
std::string debug_repr(const T& value) {
    if constexpr (TextLike<T>) {
        return quote_text(std::string_view(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char>) {
        return quote_text(std::string_view(&value, 1));
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        return ec == std::errc{} ? std::string(buffer, end) : std::string("<float>");
    } else if constexpr (Streamable<T>) {
        std::ostringstream out;
        out << value;
        return std::move(out).str();
    } else if constexpr (std::is_enum_v<T>) {
        return std::to_string(static_cast<std::underlying_type_t<T>>(value));
    } else {
        return "<value of " + std::to_string(sizeof(T)) + " bytes>";
    }
}

// Texts are compared by content, never by pointer.
template <typename L, typename R>
bool values_equal(const L& left, const R& right) {
    if constexpr (TextLike<L> && TextLike<R>) {
        return std::string_view(left) == std::string_view(right);
    } else {
        return left == right;
    }
}

[[noreturn]] void fail_equality(const std::string& left, const std::string& right,
                                SourceLocation location);

template <typename L, typename R>
void assert_eq(const L& left, const R& right, SourceLocation location) {
    if (!values_equal(left, right)) {
        fail_equality(debug_repr(left), debug_repr(right), location);
    }
}

}  // namespace detail
}  // namespace quarrow::test

// Checks that `left == right`; on mismatch the test stops with
// "assertion `left == right` failed" and both printed values.
#define QUARROW_ASSERT_EQ(...)                      \
    ::quarrow::test::detail::assert_eq(__VA_ARGS__, \
                                       QUARROW_MACRO_LOCATION("QUARROW_ASSERT_EQ(", #__VA_ARGS__))

// Checks that a condition holds; otherwise the test stops with "assertion failed: {condition}".
#define QUARROW_ASSERT(...)                                         \
    ((__VA_ARGS__)                                                  \
         ? void()                                                   \
         : ::quarrow::test::fail("assertion failed: " #__VA_ARGS__, \
                                 QUARROW_MACRO_LOCATION("QUARROW_ASSERT(", #__VA_ARGS__)))

// Stops the test with the given message.
#define QUARROW_FAIL(...) \
    ::quarrow::test::fail((__VA_ARGS__), QUARROW_MACRO_LOCATION("QUARROW_FAIL(", #__VA_ARGS__))
