// The failure facility and the checks built on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quarrow/test/source_location.hpp"
#include "quarrow/test/value_printing.hpp"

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
// What a run-time skip throws: it unwinds the test as a failure does, without being one.
struct TestSkipped : TestFailure {};

// Texts are compared by content, never by pointer; integers by value, whatever their signedness.
template <typename T>
concept PlainInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> && !CharacterType<T>;

template <typename L, typename R>
bool values_equal(const L& left, const R& right) {
    if constexpr (TextLike<L> && TextLike<R>) {
        return std::string_view(left) == std::string_view(right);
    } else if constexpr (PlainInteger<L> && PlainInteger<R>) {
        return std::cmp_equal(left, right);
    } else {
        return left == right;
    }
}

template <typename L, typename R>
bool values_less(const L& left, const R& right) {
    if constexpr (TextLike<L> && TextLike<R>) {
        return std::string_view(left) < std::string_view(right);
    } else if constexpr (PlainInteger<L> && PlainInteger<R>) {
        return std::cmp_less(left, right);
    } else {
        return left < right;
    }
}

// The texts of a failed check: the head line ("assertion `left == right` failed") and what
// follows the streamed message (the value lines).
struct CheckFailure {
    std::string head;
    std::string details;
};

// The outcome of one check: nothing on success, else its failure, which the CheckReport of the
// failing branch takes over. Kept trivial so that a passing check costs a comparison and a test.
struct CheckResult {
    CheckFailure* failure = nullptr;
    bool passed() const { return failure == nullptr; }
};

inline CheckResult check_passed() {
    return {};
}
CheckResult check_failed(std::string head, std::string details);

std::string value_lines(std::string_view left, std::string_view right);

enum class Comparison { Eq, Ne, Lt, Le, Gt, Ge };
std::string comparison_head(Comparison comparison);

template <Comparison C, typename L, typename R>
bool comparison_holds(const L& left, const R& right) {
    if constexpr (C == Comparison::Eq) {
        return values_equal(left, right);
    } else if constexpr (C == Comparison::Ne) {
        return !values_equal(left, right);
    } else if constexpr (C == Comparison::Lt) {
        return values_less(left, right);
    } else if constexpr (C == Comparison::Le) {
        return !values_less(right, left);
    } else if constexpr (C == Comparison::Gt) {
        return values_less(right, left);
    } else {
        return !values_less(left, right);
    }
}

// The failing side of a comparison, apart from the check's own code: made once per pair of types.
template <Comparison C, typename L, typename R>
[[gnu::noinline, gnu::cold]] CheckResult comparison_failed(const L& left, const R& right) {
    std::string details = value_lines(debug_repr(left), debug_repr(right));
    if constexpr (C == Comparison::Eq) {
        details += difference_note(left, right);
    }
    return check_failed(comparison_head(C), std::move(details));
}

template <Comparison C, typename L, typename R>
CheckResult compare(const L& left, const R& right) {
    if (comparison_holds<C>(left, right)) {
        return check_passed();
    }
    return comparison_failed<C>(left, right);
}

CheckResult near_failure(const std::string& left, const std::string& right,
                         const std::string& difference, const std::string& tolerance);

template <typename L, typename R, typename D, typename T>
[[gnu::noinline, gnu::cold]] CheckResult near_failed(const L& left, const R& right,
                                                     const D& difference, const T& tolerance) {
    return near_failure(debug_repr(left), debug_repr(right), debug_repr(difference),
                        debug_repr(tolerance));
}

template <typename L, typename R, typename T>
CheckResult check_near(const L& left, const R& right, const T& tolerance) {
    const auto difference = left < right ? right - left : left - right;
    if (difference <= tolerance) {
        return check_passed();
    }
    return near_failed(left, right, difference, tolerance);
}

CheckResult condition_failed(const char* condition);
inline CheckResult check_condition(bool holds, const char* condition) {
    return holds ? check_passed() : condition_failed(condition);
}

// The line that describes the exception being handled ("`std::logic_error`: \"x\""). A failure
// of a check, or a thread's forced unwinding, is thrown on: they are not the statement's own.
std::string describe_current_exception();
// The message of the exception being handled, or nothing for one that is not a std::exception.
std::optional<std::string> current_exception_message();
CheckResult throws_failure(const char* statement, const char* expected, const std::string& threw);
CheckResult thrown_other(const char* statement, const char* expected);

template <typename E, typename Statement>
CheckResult check_throws(Statement&& statement, const char* text, const char* type) {
    try {
        statement();
    } catch (const E&) {
        return check_passed();
    } catch (...) {
        return thrown_other(text, type);
    }
    return throws_failure(text, type, "nothing");
}

CheckResult check_throws_with(void (*run)(void*), void* statement, const char* text,
                              std::string_view expected);
CheckResult check_no_throw(void (*run)(void*), void* statement, const char* text);

template <typename Statement>
void run_statement(void* statement) {
    (*static_cast<Statement*>(statement))();
}

// The text streamed after a check: `QUARROW_EXPECT_EQ(a, b) << "row " << i;`. Made only when the
// check failed; its text lives apart and is released by the report that takes it (CheckReport,
// SkipReport), so that a check's code holds calls only and needs no clean-up of its own.
class Message {
  public:
    Message() = default;
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    template <typename T>
    Message& operator<<(const T& value) {
        if constexpr (TextLike<T>) {
            append(std::string_view(value));
        } else if constexpr (std::is_same_v<T, char>) {
            append(std::string_view(&value, 1));
        } else if constexpr (PlainInteger<T> && std::is_signed_v<T>) {
            append_signed(value);
        } else if constexpr (PlainInteger<T>) {
            append_unsigned(value);
        } else if constexpr (Streamable<T>) {
            std::ostringstream out;
            out << value;
            append(std::move(out).str());
        } else {
            append(debug_repr(value));
        }
        return *this;
    }
    // Hands the text over (empty when nothing was streamed); once only.
    std::string take_text() const;

  private:
    void append(std::string_view piece);
    void append_signed(long long value);
    void append_unsigned(unsigned long long value);
    mutable std::string* text_ = nullptr;
};

// Reports a failed check once its message is streamed: `CheckReport(...) = Message() << ...`.
// A fatal check stops the test (as `fail` does); a non-fatal one records the failure and lets
// the test go on.
class CheckReport {
  public:
    CheckReport(CheckResult result, SourceLocation location, bool fatal)
        : failure_(result.failure), location_(location), fatal_(fatal) {}
    void operator=(const Message& message) { report(message); }

  private:
    void report(const Message& message);
    CheckFailure* failure_;
    SourceLocation location_;
    bool fatal_;
};

// Records a failure of the current test without stopping it: the failure report is written at
// once, as `fail` writes it, and the test's verdict is `Failed` when it ends.
void record_failure(const std::string& message, SourceLocation location);

}  // namespace detail
}  // namespace quarrow::test

// Keeps a user's `if (...) QUARROW_EXPECT_EQ(a, b); else ...` unambiguous.
#define QUARROW_ELSE_BLOCKER_ \
    switch (0)                \
    case 0:                   \
    default:

// The common form of every check: `result` is a CheckResult; the message streamed after the
// check is built only when it failed.
#define QUARROW_CHECK_(fatal, head, args, result)                                                \
    QUARROW_ELSE_BLOCKER_                                                                        \
    if (const ::quarrow::test::detail::CheckResult quarrow_check_ = (result);                    \
        quarrow_check_.passed()) {                                                               \
    } else                                                                                       \
        ::quarrow::test::detail::CheckReport(quarrow_check_, QUARROW_MACRO_LOCATION(head, args), \
                                             fatal) = ::quarrow::test::detail::Message()

#define QUARROW_COMPARE_(fatal, head, comparison, ...)                                     \
    QUARROW_CHECK_(                                                                        \
        fatal, head, #__VA_ARGS__,                                                         \
        ::quarrow::test::detail::compare<::quarrow::test::detail::Comparison::comparison>( \
            __VA_ARGS__))

// The comparison family. ASSERT stops the test, EXPECT records the failure and goes on; each
// reports "assertion `left == right` failed" (or !=, <, <=, >, >=) with both printed values.
#define QUARROW_ASSERT_EQ(...) QUARROW_COMPARE_(true, "QUARROW_ASSERT_EQ(", Eq, __VA_ARGS__)
#define QUARROW_ASSERT_NE(...) QUARROW_COMPARE_(true, "QUARROW_ASSERT_NE(", Ne, __VA_ARGS__)
#define QUARROW_ASSERT_LT(...) QUARROW_COMPARE_(true, "QUARROW_ASSERT_LT(", Lt, __VA_ARGS__)
#define QUARROW_ASSERT_LE(...) QUARROW_COMPARE_(true, "QUARROW_ASSERT_LE(", Le, __VA_ARGS__)
#define QUARROW_ASSERT_GT(...) QUARROW_COMPARE_(true, "QUARROW_ASSERT_GT(", Gt, __VA_ARGS__)
#define QUARROW_ASSERT_GE(...) QUARROW_COMPARE_(true, "QUARROW_ASSERT_GE(", Ge, __VA_ARGS__)
#define QUARROW_EXPECT_EQ(...) QUARROW_COMPARE_(false, "QUARROW_EXPECT_EQ(", Eq, __VA_ARGS__)
#define QUARROW_EXPECT_NE(...) QUARROW_COMPARE_(false, "QUARROW_EXPECT_NE(", Ne, __VA_ARGS__)
#define QUARROW_EXPECT_LT(...) QUARROW_COMPARE_(false, "QUARROW_EXPECT_LT(", Lt, __VA_ARGS__)
#define QUARROW_EXPECT_LE(...) QUARROW_COMPARE_(false, "QUARROW_EXPECT_LE(", Le, __VA_ARGS__)
#define QUARROW_EXPECT_GT(...) QUARROW_COMPARE_(false, "QUARROW_EXPECT_GT(", Gt, __VA_ARGS__)
#define QUARROW_EXPECT_GE(...) QUARROW_COMPARE_(false, "QUARROW_EXPECT_GE(", Ge, __VA_ARGS__)

// |left - right| <= tolerance, for floating point.
#define QUARROW_ASSERT_NEAR(...)                               \
    QUARROW_CHECK_(true, "QUARROW_ASSERT_NEAR(", #__VA_ARGS__, \
                   ::quarrow::test::detail::check_near(__VA_ARGS__))
#define QUARROW_EXPECT_NEAR(...)                                \
    QUARROW_CHECK_(false, "QUARROW_EXPECT_NEAR(", #__VA_ARGS__, \
                   ::quarrow::test::detail::check_near(__VA_ARGS__))

// A condition: "assertion failed: {condition}".
#define QUARROW_ASSERT(...)                    \
    QUARROW_CHECK_(                            \
        true, "QUARROW_ASSERT(", #__VA_ARGS__, \
        ::quarrow::test::detail::check_condition(static_cast<bool>(__VA_ARGS__), #__VA_ARGS__))
#define QUARROW_EXPECT(...)                     \
    QUARROW_CHECK_(                             \
        false, "QUARROW_EXPECT(", #__VA_ARGS__, \
        ::quarrow::test::detail::check_condition(static_cast<bool>(__VA_ARGS__), #__VA_ARGS__))

// The statement throws an exception of the type (or one derived from it).
#define QUARROW_THROWS_(fatal, head, statement, ...)                                      \
    QUARROW_CHECK_(fatal, head, #statement ", " #__VA_ARGS__,                             \
                   ::quarrow::test::detail::check_throws<__VA_ARGS__>([&] { statement; }, \
                                                                      #statement, #__VA_ARGS__))
#define QUARROW_ASSERT_THROWS(statement, ...) \
    QUARROW_THROWS_(true, "QUARROW_ASSERT_THROWS(", statement, __VA_ARGS__)
#define QUARROW_EXPECT_THROWS(statement, ...) \
    QUARROW_THROWS_(false, "QUARROW_EXPECT_THROWS(", statement, __VA_ARGS__)

// The statement throws an exception whose message (what()) contains the text.
#define QUARROW_THROWS_WITH_(fatal, head, statement, ...)                          \
    QUARROW_CHECK_(fatal, head, #statement ", " #__VA_ARGS__, [&] {                \
        auto quarrow_statement_ = [&] { statement; };                              \
        return ::quarrow::test::detail::check_throws_with(                         \
            &::quarrow::test::detail::run_statement<decltype(quarrow_statement_)>, \
            &quarrow_statement_, #statement, (__VA_ARGS__));                       \
    }())
#define QUARROW_ASSERT_THROWS_WITH(statement, ...) \
    QUARROW_THROWS_WITH_(true, "QUARROW_ASSERT_THROWS_WITH(", statement, __VA_ARGS__)
#define QUARROW_EXPECT_THROWS_WITH(statement, ...) \
    QUARROW_THROWS_WITH_(false, "QUARROW_EXPECT_THROWS_WITH(", statement, __VA_ARGS__)

// The statement throws nothing.
#define QUARROW_NO_THROW_(fatal, head, ...)                                        \
    QUARROW_CHECK_(fatal, head, #__VA_ARGS__, [&] {                                \
        auto quarrow_statement_ = [&] { __VA_ARGS__; };                            \
        return ::quarrow::test::detail::check_no_throw(                            \
            &::quarrow::test::detail::run_statement<decltype(quarrow_statement_)>, \
            &quarrow_statement_, #__VA_ARGS__);                                    \
    }())
#define QUARROW_ASSERT_NO_THROW(...) \
    QUARROW_NO_THROW_(true, "QUARROW_ASSERT_NO_THROW(", __VA_ARGS__)
#define QUARROW_EXPECT_NO_THROW(...) \
    QUARROW_NO_THROW_(false, "QUARROW_EXPECT_NO_THROW(", __VA_ARGS__)

// Stops the test with the given message.
#define QUARROW_FAIL(...) \
    ::quarrow::test::fail((__VA_ARGS__), QUARROW_MACRO_LOCATION("QUARROW_FAIL(", #__VA_ARGS__))
