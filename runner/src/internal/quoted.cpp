#include <cstdio>

#include "internal/utf8.hpp"
#include "quarrow/test/check.hpp"

namespace quarrow::test::detail {

namespace {

// Decodes the well-formed sequence of `length` bytes at the start of `bytes`.
char32_t decode(std::string_view bytes, std::size_t length) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    switch (length) {
        case 1:
            return b(0);
        case 2:
            return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3:
            return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default:
            return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
                   (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

// Control characters (C0, DEL, C1) and the line and paragraph separators are not printable.
bool printable(char32_t c) {
    return !(c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029);
}

}  // namespace

std::string quote_text(std::string_view raw) {
    const std::string text = utf8_lossy(raw);
    std::string_view rest = text;
    std::string out = "\"";
    while (!rest.empty()) {
        std::size_t invalid = 0;
        const std::size_t n = utf8_sequence_length(rest, &invalid);
        const char32_t c = decode(rest, n);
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
