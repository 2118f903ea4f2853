/*
 * Turns arbitrary bytes into a double-quoted, escaped text. The input is first made valid UTF-8,
 * then walked one code point at a time; printable ones are copied as they are, the rest become
 * escapes.
 */
#include <cstdio>

#include "internal/utf8.hpp"
#include "quarrow/test/check.hpp"

namespace quarrow::test::detail {

namespace {

// Control characters (C0, DEL, C1) and the line and paragraph separators are not printable.
bool printable(char32_t c) {
    return !(c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029);
}

}  // namespace

std::string quote_text(std::string_view text) {
    // The loop relies on this: in valid text the sequence length is never 0, so each pass removes
    // at least one byte and the loop ends.
    const std::string valid = utf8_lossy(text);
    std::string_view rest = valid;
    std::string out = "\"";
    while (!rest.empty()) {
        std::size_t invalid = 0;
        const std::size_t n = utf8_sequence_length(rest, &invalid);
        const char32_t c = utf8_decode(rest, n);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (printable(c)) {
                    out.append(rest.substr(0, n));
                } else {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
                    out += buffer;
                }
        }
        rest.remove_prefix(n);
    }
    out += '"';
    return out;
}

}  // namespace quarrow::test::detail
