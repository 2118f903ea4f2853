// The checks' failure texts: head lines, value lines, and what threw.
#include <cxxabi.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <typeinfo>
#include <utility>

#include "execution/platform/platform.hpp"
#include "quarrow/test/check.hpp"

namespace quarrow::test::detail {

// The failure lives on the heap until CheckReport::report adopts the pointer and frees it. Head
// and details stay separate because report puts the streamed message between them.
CheckResult check_failed(std::string head, std::string details) {
    return {new CheckFailure{std::move(head), std::move(details)}};
}

CheckResult condition_failed(const char* condition) {
    return check_failed(std::string("assertion failed: ") + condition, {});
}

// Starts with a line end, so the result can be appended straight to a head line. The uneven
// indents line up the colons of "left" and "right", and near_failure pads its "diff" and "limit"
// lines to the same column.
std::string value_lines(std::string_view left, std::string_view right) {
    std::string lines = "\n  left: ";
    lines += left;
    lines += "\n right: ";
    lines += right;
    return lines;
}

std::string comparison_head(Comparison comparison) {
    switch (comparison) {
        case Comparison::Eq:
            return "assertion `left == right` failed";
        case Comparison::Ne:
            return "assertion `left != right` failed";
        case Comparison::Lt:
            return "assertion `left < right` failed";
        case Comparison::Le:
            return "assertion `left <= right` failed";
        case Comparison::Gt:
            return "assertion `left > right` failed";
        case Comparison::Ge:
            return "assertion `left >= right` failed";
    }
    // Reached only when the value matches none of the enumerators above.
    return "assertion failed";
}

CheckResult near_failure(const std::string& left, const std::string& right,
                         const std::string& difference, const std::string& tolerance) {
    return check_failed(
        "assertion `|left - right| <= tolerance` failed",
        value_lines(left, right) + "\n  diff: " + difference + "\n limit: " + tolerance);
}

namespace {

// Asks the C++ ABI for the type being handled, so it must be called from inside a handler. A null
// answer gives the placeholder text.
std::string exception_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? demangle(type->name()) : std::string("<unknown type>");
}

}  // namespace

// Rethrows the exception in flight to sort it by type. Call it only while one is being handled: a
// bare throw with none active ends in std::terminate.
std::string describe_current_exception() {
    try {
        throw;
    } catch (const TestFailure&) {
        // A failed check inside the statement is no exception to describe. It leaves through this
        // function and the caller, and goes on unwinding the test.
        throw;
    } catch (abi::__forced_unwind&) {
        // Thread cancellation and pthread_exit unwind with this type under glibc, which aborts the
        // process if a handler swallows it.
        throw;
    } catch (const std::exception& error) {
        return "`" + exception_type_name() + "`: " + quote_text(error.what());
    } catch (...) {
        return "`" + exception_type_name() + "`";
    }
}

// Follows the same rules as describe_current_exception. No value means the exception does not
// derive from std::exception, which differs from an empty message.
std::optional<std::string> current_exception_message() {
    try {
        throw;
    } catch (const TestFailure&) {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& error) {
        return std::string(error.what());
    } catch (...) {
        return std::nullopt;
    }
}

CheckResult throws_failure(const char* statement, const char* expected, const std::string& threw) {
    return check_failed(
        std::string("assertion failed: `") + statement + "` throws `" + expected + "`",
        "\n threw: " + threw);
}

CheckResult thrown_other(const char* statement, const char* expected) {
    return throws_failure(statement, expected, describe_current_exception());
}

// `run` and `statement` are a callable with its type erased: the function and the state it is
// called with.
CheckResult check_throws_with(void (*run)(void*), void* statement, const char* text,
                              std::string_view expected) {
    std::string head =
        std::string("assertion failed: `") + text + "` throws with " + quote_text(expected);
    try {
        run(statement);
    } catch (...) {
        // Both helpers rethrow the active exception, so they must be called inside this handler.
        // The match is a substring search: expecting "overflow" accepts "integer overflow at 3".
        const std::optional<std::string> message = current_exception_message();
        if (message && message->find(expected) != std::string::npos) {
            return check_passed();
        }
        return check_failed(std::move(head), "\n threw: " + describe_current_exception());
    }
    return check_failed(std::move(head), "\n threw: nothing");
}

CheckResult check_no_throw(void (*run)(void*), void* statement, const char* text) {
    try {
        run(statement);
    } catch (...) {
        return check_failed(std::string("assertion failed: `") + text + "` throws nothing",
                            "\n threw: " + describe_current_exception());
    }
    return check_passed();
}

// The string is allocated with the first piece, so a message with nothing streamed stays a null
// pointer.
void Message::append(std::string_view piece) {
    if (text_ == nullptr) {
        text_ = new std::string;
    }
    text_->append(piece);
}

void Message::append_signed(long long value) {
    append(std::to_string(value));
}

void Message::append_unsigned(unsigned long long value) {
    append(std::to_string(value));
}

// Hands the text over and leaves null behind, so a second call returns an empty string.
std::string Message::take_text() const {
    const std::unique_ptr<std::string> text(std::exchange(text_, nullptr));
    return text ? std::move(*text) : std::string();
}

// Frees the failure, so it may run only once for each. Head "assertion failed: ok" with "n was 3"
// streamed gives "assertion failed: ok: n was 3", then the details.
void CheckReport::report(const Message& message) {
    const std::unique_ptr<CheckFailure> failure(failure_);
    const std::string streamed = message.take_text();
    std::string text = std::move(failure->head);
    if (!streamed.empty()) {
        text += ": ";
        text += streamed;
    }
    text += failure->details;
    // A fatal check ends in fail, which does not return; a non-fatal one is recorded and the test
    // body goes on.
    if (fatal_) {
        fail(std::move(text), location_);
    }
    record_failure(text, location_);
}

}  // namespace quarrow::test::detail
