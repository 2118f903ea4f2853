// Source positions of registrations and checks.
//
// g++ 12 has std::source_location but no column builtin; clang++ 14 (with libstdc++ 12) has the
// builtins but no std::source_location. Inside a macro expansion g++ reports the position of the
// macro's name, clang++ the position of the closing parenthesis. QUARROW_MACRO_START_COLUMN
// hides both: given the text of the macro name with its opening parenthesis and the stringized
// arguments, it yields the column where the macro's name starts, assuming the invocation is
// written on one line with single spaces (as clang-format leaves it).
#pragma once

#include <cstdint>
#include <string_view>

namespace quarrow::test {

// A position in a source file: 1-based line and column.
struct SourceLocation {
    std::string_view file;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

namespace detail {

// Column of the macro's first character from the column the compiler reports for its expansion.
constexpr std::uint32_t macro_start_column(std::uint32_t reported, std::size_t head_length,
                                           std::size_t args_length) {
#if defined(__clang__)
    const std::size_t span = head_length + args_length;
    return reported > span ? static_cast<std::uint32_t>(reported - span) : 1;
#else
    (void)head_length;
    (void)args_length;
    return reported;
#endif
}

}  // namespace detail
}  // namespace quarrow::test

#if defined(__clang__)
#define QUARROW_BUILTIN_COLUMN() static_cast<std::uint32_t>(__builtin_COLUMN())
#else
#include <source_location>
#define QUARROW_BUILTIN_COLUMN() \
    static_cast<std::uint32_t>(std::source_location::current().column())
#endif

// Column where the enclosing macro invocation `HEAD ARGS)` starts; HEAD is e.g. "QUARROW_TEST(".
#define QUARROW_MACRO_START_COLUMN(head, args)                                              \
    ::quarrow::test::detail::macro_start_column(QUARROW_BUILTIN_COLUMN(), sizeof(head) - 1, \
                                                sizeof(args) - 1)

#define QUARROW_MACRO_LOCATION(head, args)                                                     \
    ::quarrow::test::SourceLocation {                                                          \
        __FILE__, static_cast<std::uint32_t>(__LINE__), QUARROW_MACRO_START_COLUMN(head, args) \
    }

// The position of this macro's invocation.
#define QUARROW_HERE() QUARROW_MACRO_LOCATION("QUARROW_HERE(", "")
