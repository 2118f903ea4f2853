// How checks print the values they compare.
//
// A type prints, in this order of preference, through:
//   1. `quarrow_print(std::ostream&, const T&)`, found by argument-dependent lookup: the
//      customisation point for types whose operator<< is not what a test wants to see;
//   2. the built-in forms: texts quoted ("a\n"), characters quoted ('a', '\u{e9}'), bool,
//      integers, floating point (shortest form that reads back), nullptr;
//   3. the type's own operator<<;
//   4. structure: maps as {"a": 1}, sets as {1, 2}, other ranges as [1, 2, 3], pairs and tuples
//      as (1, "x"), std::optional as optional(1) or nullopt, std::variant as variant(1: "x"),
//      pointers as their address, enumerations as their value;
//   5. anything else as "<value of N bytes>".
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace quarrow::test::detail {

// The quoted form of a text: double quotes around it, with \" \\ \t \r \n \0 escaped and other
// control characters written as \u{hex}.
std::string quote_text(std::string_view text);
// A character in single quotes, escaped as in quote_text (and \' for the quote itself); a code
// point that is not a character is written as \u{hex}.
std::string quote_char(char32_t code_point);
// UTF-16 and UTF-32 texts as UTF-8 (invalid units become U+FFFD), quoted.
std::string quote_utf16(std::u16string_view text);
std::string quote_utf32(std::u32string_view text);
std::string pointer_repr(const void* pointer);

template <typename T>
concept Streamable = requires(std::ostream& os, const T& value) {
    os << value;
};

template <typename T>
concept TextLike = !std::is_null_pointer_v<T> && std::convertible_to<const T&, std::string_view>;

template <typename T>
concept CustomPrinted = requires(std::ostream& os, const T& value) {
    quarrow_print(os, value);
};

template <typename T>
concept CharacterType = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> ||
    std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

template <typename T>
concept Range = requires(const T& value) {
    value.begin();
    value.end();
};

template <typename T>
concept MapLike = Range<T> && requires {
    typename T::key_type;
    typename T::mapped_type;
};

template <typename T>
concept SetLike = Range<T> && !MapLike<T> && requires {
    typename T::key_type;
};

template <typename T>
concept TupleLike = !Range<T> && requires {
    std::tuple_size<T>::value;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// std::variant, recognised by its members so that this header need not include <variant>: the
// code that has a variant to print has included it, and `visit` is found by argument-dependent
// lookup.
template <typename T>
concept VariantLike = requires(const T& value) {
    { value.index() } -> std::convertible_to<std::size_t>;
    { value.valueless_by_exception() } -> std::convertible_to<bool>;
};

template <typename T>
std::string debug_repr(const T& value);

template <typename T>
void append_items(std::string& out, const T& range) {
    bool first = true;
    for (const auto& item : range) {
        if (!first) {
            out += ", ";
        }
        first = false;
        if constexpr (MapLike<T>) {
            out += debug_repr(item.first);
            out += ": ";
            out += debug_repr(item.second);
        } else {
            out += debug_repr(item);
        }
    }
}

template <typename T, std::size_t... I>
std::string tuple_repr(const T& value, std::index_sequence<I...>) {
    using std::get;
    std::string out = "(";
    ((out += (I == 0 ? "" : ", "), out += debug_repr(get<I>(value))), ...);
    out += ")";
    return out;
}

// The printed form of a value in a failure message.
template <typename T>
std::string debug_repr(const T& value) {
    if constexpr (CustomPrinted<T>) {
        std::ostringstream out;
        quarrow_print(out, value);
        return std::move(out).str();
    } else if constexpr (std::is_null_pointer_v<T>) {
        return "nullptr";
    } else if constexpr (TextLike<T>) {
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) {
                return "nullptr";
            }
        }
        return quote_text(std::string_view(value));
    } else if constexpr (std::is_same_v<T, std::u16string> ||
                         std::is_same_v<T, std::u16string_view>) {
        return quote_utf16(value);
    } else if constexpr (std::is_same_v<T, std::u32string> ||
                         std::is_same_v<T, std::u32string_view>) {
        return quote_utf32(value);
    } else if constexpr (std::is_same_v<T, std::wstring> || std::is_same_v<T, std::wstring_view>) {
        std::u32string wide;
        for (wchar_t c : value) {
            wide += static_cast<char32_t>(c);
        }
        return quote_utf32(wide);
    } else if constexpr (std::is_same_v<T, std::u8string> ||
                         std::is_same_v<T, std::u8string_view>) {
        return quote_text(
            std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, char8_t>) {
        return quote_char(static_cast<unsigned char>(value));
    } else if constexpr (CharacterType<T>) {
        return quote_char(static_cast<char32_t>(value));
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        return ec == std::errc{} ? std::string(buffer, end) : std::string("<float>");
    } else if constexpr (std::is_pointer_v<T>) {
        return pointer_repr(static_cast<const void*>(value));
    } else if constexpr (Streamable<T>) {
        std::ostringstream out;
        out << value;
        return std::move(out).str();
    } else if constexpr (Range<T>) {
        const bool braces = MapLike<T> || SetLike<T>;
        std::string out = braces ? "{" : "[";
        append_items(out, value);
        out += braces ? "}" : "]";
        return out;
    } else if constexpr (IsOptional<T>::value) {
        return value ? "optional(" + debug_repr(*value) + ")" : std::string("nullopt");
    } else if constexpr (VariantLike<T>) {
        if (value.valueless_by_exception()) {
            return "variant(valueless)";
        }
        return visit(
            [&](const auto& held) {
                return "variant(" + std::to_string(value.index()) + ": " + debug_repr(held) + ")";
            },
            value);
    } else if constexpr (TupleLike<T>) {
        return tuple_repr(value, std::make_index_sequence<std::tuple_size<T>::value>{});
    } else if constexpr (std::is_enum_v<T>) {
        return std::to_string(static_cast<std::underlying_type_t<T>>(value));
    } else {
        return "<value of " + std::to_string(sizeof(T)) + " bytes>";
    }
}

// Where two texts first differ, as the line that follows the values of a failed comparison:
// "  diff: index 12" and, when either text is long, the neighbourhood of both.
std::string text_difference(std::string_view left, std::string_view right);
// "  diff: index 3" for ranges whose items differ there, or the lengths when one is a prefix.
std::string range_difference(std::size_t index, std::size_t left_size, std::size_t right_size);

// The difference line for two values compared equal, or nothing when there is none to show.
template <typename L, typename R>
std::string difference_note(const L& left, const R& right) {
    if constexpr (TextLike<L> && TextLike<R>) {
        return text_difference(std::string_view(left), std::string_view(right));
    } else if constexpr (Range<L> && Range<R> && !CustomPrinted<L> && !CustomPrinted<R> &&
                         !Streamable<L> && !Streamable<R>) {
        if constexpr (requires { *left.begin() == *right.begin(); }) {
            std::size_t index = 0;
            auto l = left.begin();
            auto r = right.begin();
            for (; l != left.end() && r != right.end(); ++l, ++r, ++index) {
                if (!(*l == *r)) {
                    return range_difference(index, 0, 0);
                }
            }
            std::size_t left_size = index;
            std::size_t right_size = index;
            for (; l != left.end(); ++l) {
                ++left_size;
            }
            for (; r != right.end(); ++r) {
                ++right_size;
            }
            return range_difference(index, left_size, right_size);
        } else {
            return {};
        }
    } else {
        return {};
    }
}

}  // namespace quarrow::test::detail
