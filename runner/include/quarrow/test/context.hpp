// Context lines: what every failure report written on this thread while a scope lives adds.
//
//   for (int i = 0; i < 4; ++i) {
//       QUARROW_CONTEXT(i);                 // "with i = 3"
//       QUARROW_CONTEXT_TEXT("second pass");  // "second pass"
//       QUARROW_EXPECT_EQ(f(i), g(i));
//   }
#pragma once

#include <string>
#include <string_view>

#include "quarrow/test/value_printing.hpp"

namespace quarrow::test::detail {

// One line of context, in force on the thread that made it until it is destroyed. Scopes nest;
// reports list them outermost first, after the failure's message.
class ContextScope {
  public:
    explicit ContextScope(std::string line);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

    const std::string& line() const { return line_; }
    const ContextScope* outer() const { return outer_; }

  private:
    std::string line_;
    const ContextScope* outer_;
};

template <typename T>
std::string context_value_line(std::string_view expression, const T& value) {
    std::string line = "with ";
    line += expression;
    line += " = ";
    line += debug_repr(value);
    return line;
}

template <typename T>
std::string context_text_line(const T& text) {
    if constexpr (TextLike<T>) {
        return std::string(std::string_view(text));
    } else {
        return debug_repr(text);
    }
}

}  // namespace quarrow::test::detail

#define QUARROW_CONTEXT_CONCAT_(a, b) a##b
#define QUARROW_CONTEXT_NAME_(line) QUARROW_CONTEXT_CONCAT_(quarrow_context_, line)

// Adds "with {expression} = {value}" to the failure reports of this scope.
#define QUARROW_CONTEXT(...)                                                      \
    const ::quarrow::test::detail::ContextScope QUARROW_CONTEXT_NAME_(__LINE__) { \
        ::quarrow::test::detail::context_value_line(#__VA_ARGS__, (__VA_ARGS__))  \
    }

// Adds the text itself as a line to the failure reports of this scope.
#define QUARROW_CONTEXT_TEXT(...)                                                 \
    const ::quarrow::test::detail::ContextScope QUARROW_CONTEXT_NAME_(__LINE__) { \
        ::quarrow::test::detail::context_text_line(__VA_ARGS__)                   \
    }
