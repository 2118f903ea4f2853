#include <string>
#include <string_view>

#include "reports/machine_reports.hpp"

namespace quarrow::test {

namespace {

// The escape of one byte, or nothing when the byte is copied as it is. Works on the unsigned
// value so that bytes from 0x80 up are never mistaken for control characters.
std::string_view escape_of(unsigned char byte, char (&scratch)[6]) {
    switch (byte) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            break;
    }
    if (byte >= 0x20 && byte != 0x7F) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    scratch[0] = '\\';
    scratch[1] = 'u';
    scratch[2] = '0';
    scratch[3] = '0';
    scratch[4] = kHex[byte >> 4];
    scratch[5] = kHex[byte & 0x0F];
    return {scratch, sizeof scratch};
}

}  // namespace

std::string json_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t run_start = 0;
    char scratch[6];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view escape = escape_of(static_cast<unsigned char>(text[i]), scratch);
        if (escape.empty()) {
            continue;
        }
        out.append(text.substr(run_start, i - run_start));
        out.append(escape);
        run_start = i + 1;
    }
    out.append(text.substr(run_start));
    return out;
}

}  // namespace quarrow::test
