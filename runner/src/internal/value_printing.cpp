// The printed forms that need no template: characters, wide texts, pointers, differences.
#include <cstdio>

#include "internal/utf8.hpp"
#include "quarrow/test/value_printing.hpp"

namespace quarrow::test::detail {

namespace {

// Appends the UTF-8 form of one code point. Surrogates and values above 0x10FFFF have no UTF-8
// form and become U+FFFD, so the bytes added are well-formed for every input. Example: 0x20AC
// takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The longest result, for an eight-digit value, is 12 characters and a terminator, so the buffer
// cannot truncate it.
std::string hex_escape(char32_t c) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
    return buffer;
}

}  // namespace

std::string quote_char(char32_t c) {
    // Both quote characters are settled here because the delimiter changes which one needs a
    // backslash: the single quote does, the double quote does not.
    if (c == '\'') {
        return "'\\''";
    }
    if (c == '"') {
        return "'\"'";
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return "'" + hex_escape(c) + "'";
    }
    std::string utf8;
    append_utf8(utf8, c);
    // The text's quoting, with single quotes around it instead of double ones.
    const std::string quoted = quote_text(utf8);
    // Relies on quote_text adding exactly one quote character at each end.
    return "'" + quoted.substr(1, quoted.size() - 2) + "'";
}

std::string quote_utf16(std::u16string_view text) {
    std::string utf8;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate joins with a low one right after it: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600. An unpaired surrogate falls through and append_utf8 replaces it.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        append_utf8(utf8, c);
    }
    return quote_text(utf8);
}

std::string quote_utf32(std::u32string_view text) {
    std::string utf8;
    for (char32_t c : text) {
        append_utf8(utf8, c);
    }
    return quote_text(utf8);
}

std::string pointer_repr(const void* pointer) {
    // What %p prints for a null pointer varies between C libraries, so null gets a fixed spelling.
    if (pointer == nullptr) {
        return "nullptr";
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", pointer);
    return buffer;
}

namespace {

// Texts longer than this show the neighbourhood of their first difference.
constexpr std::size_t kLongText = 40;
constexpr std::size_t kBefore = 10;
constexpr std::size_t kAround = 20;

// Quotes up to 20 bytes starting 10 before `index`, with dots where text was cut. For index 50 in
// 100 bytes that is bytes 40 to 59, dots on both sides. `index` must not exceed the text's size,
// or substr throws.
std::string neighbourhood(std::string_view text, std::size_t index) {
    const std::size_t start = index > kBefore ? index - kBefore : 0;
    std::string out = start > 0 ? "..." : "";
    out += quote_text(text.substr(start, kAround));
    if (start + kAround < text.size()) {
        out += "...";
    }
    return out;
}

}  // namespace

std::string text_difference(std::string_view left, std::string_view right) {
    std::size_t index = 0;
    // When one text is a prefix of the other, this stops at the shorter length, which is still a
    // valid index for neighbourhood.
    while (index < left.size() && index < right.size() && left[index] == right[index]) {
        ++index;
    }
    std::string line = "\n  diff: index " + std::to_string(index);
    if (left.size() > kLongText || right.size() > kLongText) {
        line += "\n        left " + neighbourhood(left, index);
        line += "\n       right " + neighbourhood(right, index);
    }
    return line;
}

std::string range_difference(std::size_t index, std::size_t left_size, std::size_t right_size) {
    std::string line = "\n  diff: index " + std::to_string(index);
    if (left_size != right_size) {
        line += ", sizes " + std::to_string(left_size) + " and " + std::to_string(right_size);
    }
    return line;
}

}  // namespace quarrow::test::detail
