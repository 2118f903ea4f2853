// Simple, independent models of the text transforms the reports rely on, for the fuzz oracles:
// a byte-at-a-time UTF-8 decoder in the style of the WHATWG Encoding Standard (one U+FFFD per
// maximal ill-formed subsequence) and the character set that XML 1.0 allows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/reports/checkers/utf8_reference.hpp"

namespace quarrow::fuzzing {

inline constexpr std::uint32_t kReplacement = 0xFFFD;

// The code points of the bytes, ill-formed parts each decoded as one U+FFFD.
inline std::vector<std::uint32_t> decode_lossy(std::string_view bytes) {
    std::vector<std::uint32_t> out;
    std::uint32_t code = 0;
    int needed = 0;
    int seen = 0;
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            ++i;
            if (b <= 0x7F) {
                out.push_back(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                code = b & 0x1Fu;
            } else if (b >= 0xE0 && b <= 0xEF) {
                lower = b == 0xE0 ? 0xA0 : 0x80;
                upper = b == 0xED ? 0x9F : 0xBF;
                needed = 2;
                code = b & 0x0Fu;
            } else if (b >= 0xF0 && b <= 0xF4) {
                lower = b == 0xF0 ? 0x90 : 0x80;
                upper = b == 0xF4 ? 0x8F : 0xBF;
                needed = 3;
                code = b & 0x07u;
            } else {
                out.push_back(kReplacement);
            }
            continue;
        }
        if (b < lower || b > upper) {
            // The byte is not consumed: it starts over after the replacement.
            code = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(kReplacement);
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        code = (code << 6) | (b & 0x3Fu);
        if (++seen == needed) {
            out.push_back(code);
            code = 0;
            needed = seen = 0;
        }
    }
    if (needed != 0) {
        out.push_back(kReplacement);
    }
    return out;
}

inline std::string encode_all(const std::vector<std::uint32_t>& codes) {
    std::string out;
    for (const std::uint32_t c : codes) {
        quarrow::testing::append_utf8(out, c);
    }
    return out;
}

// True if and only if the bytes decode without a single replacement of an ill-formed part.
inline bool well_formed(std::string_view bytes) {
    return encode_all(decode_lossy(bytes)) == bytes;
}

inline bool xml_allows(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The text as the JUnit document carries it: decoded, with every character that XML does not
// allow in its visible form.
inline std::string xml_visible(std::string_view bytes) {
    std::string out;
    for (const std::uint32_t c : decode_lossy(bytes)) {
        if (xml_allows(c)) {
            quarrow::testing::append_utf8(out, c);
        } else {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

}  // namespace quarrow::fuzzing
