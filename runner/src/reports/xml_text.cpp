#include <cstdio>
#include <string>
#include <string_view>

#include "internal/utf8.hpp"
#include "reports/machine_reports.hpp"

namespace quarrow::test {

namespace {

constexpr std::string_view kOpen = "<![CDATA[";
constexpr std::string_view kClose = "]]>";
constexpr std::string_view kLineFeed = "&#xA;";

void append_visible(std::string& out, unsigned code) {
    char buffer[16];
    const int n = std::snprintf(buffer, sizeof buffer, "\\u{%x}", code);
    out.append(buffer, static_cast<std::size_t>(n));
}

// The bytes as well-formed UTF-8 holding only characters that XML 1.0 allows: the C0 controls
// other than tab, line feed and carriage return, U+FFFE and U+FFFF are not allowed anywhere in
// a document (not even as character references), so they are written in a visible form.
std::string xml_safe_text(std::string_view bytes) {
    const std::string text = utf8_lossy(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
            append_visible(out, byte);
        } else if (byte == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
                   (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
            // In well-formed UTF-8 0xEF only ever leads a sequence: this is U+FFFE or U+FFFF.
            append_visible(out, text[i + 2] == '\xBE' ? 0xFFFEU : 0xFFFFU);
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

// A section is opened lazily, so that no empty section stands between two line feeds; the first
// and the last section are always written, even when empty. Every "]]>" in the text is split
// between two sections, and so is every "<?".
CdataWriter::CdataWriter(std::string& out) : out_(out) {
    out_.append(kOpen);
}

void CdataWriter::add(std::string_view piece) {
    const std::string text = xml_safe_text(piece);
    const std::string_view rest = text;
    out_.reserve(out_.size() + text.size());
    std::size_t i = 0;
    while (i < rest.size()) {
        if (rest[i] == '\n') {
            if (open_) {
                out_.append(kClose);
                open_ = false;
            }
            out_.append(kLineFeed);
            ++i;
            continue;
        }
        if (!open_) {
            out_.append(kOpen);
            open_ = true;
        }
        if (rest.substr(i, 3) == "]]>") {
            out_.append("]]");
            out_.append(kClose);
            out_.append(kOpen);
            out_.push_back('>');
            i += 3;
        } else if (rest.substr(i, 2) == "<?") {
            out_.push_back('<');
            out_.append(kClose);
            out_.append(kOpen);
            out_.push_back('?');
            i += 2;
        } else {
            out_.push_back(rest[i]);
            ++i;
        }
    }
}

void CdataWriter::finish() {
    if (!open_) {
        out_.append(kOpen);
    }
    out_.append(kClose);
}

std::string cdata_wrap(std::string_view output) {
    std::string out;
    CdataWriter writer(out);
    writer.add(output);
    writer.finish();
    return out;
}

std::string xml_attribute_escape(std::string_view text) {
    const std::string safe = xml_safe_text(text);
    std::string out;
    out.reserve(safe.size());
    for (const char c : safe) {
        switch (c) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            // Attribute-value normalisation would turn these into blanks.
            case '\t':
                out.append("&#x9;");
                break;
            case '\n':
                out.append("&#xA;");
                break;
            case '\r':
                out.append("&#xD;");
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace quarrow::test
