/*
 * Strict reader for a small subset of XML that yields either a tree of XmlElement or a message
 * saying what was expected and where. parse_xml() first checks every character, then normalises
 * line ends, then runs a Parser over the result. There document() reads an optional declaration
 * and the root through element(), which hands over to content(), which calls element() again for
 * each child. The Parser methods share the cursor pos_ and the message error_, and a failure stops
 * the parse at once.
 */
#include "checkers/xml_checker.hpp"

#include <cstdint>

#include "checkers/utf8_reference.hpp"

namespace quarrow::testing {

// Returns a copy, and an absent attribute is distinct from one with an empty value. element()
// relies on that to detect repeats.
std::optional<std::string> XmlElement::attribute(std::string_view key) const {
    for (const auto& [name, value] : attributes) {
        if (name == key) {
            return value;
        }
    }
    return std::nullopt;
}

namespace {

// The character ranges of XML 1.0, which leave out most control characters, the surrogates, U+FFFE
// and U+FFFF. Applied both to the raw text and to numeric references, so "&#0;" cannot bring in
// what a raw byte may not.
bool is_xml_char(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Offset of the first byte that is not part of a well-formed UTF-8 sequence encoding an XML
// character, or npos.
std::size_t first_bad_char(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::uint32_t c = 0;
        const std::size_t length = decode_utf8_at(text, i, &c);
        // A length of 0 has to end the loop, as the offset would not advance.
        if (length == 0 || !is_xml_char(c)) {
            return i;
        }
        i += length;
    }
    return std::string_view::npos;
}

// Turns CR LF and a lone CR into one LF each: "a\r\nb\rc" becomes "a\nb\nc".
std::string normalise_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Works on text that parse_xml() has already checked and normalised, which is why it can go byte
// by byte. Offsets in its messages count in the normalised text, where each earlier CR LF takes
// one byte.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    XmlParse document() {
        XmlParse result;
        // Tested before any white space is skipped, so a declaration is recognised only at offset
        // 0. After a leading space, "<?xml" is read as an element and fails for want of a name.
        if (starts_with("<?xml") && !declaration()) {
            return fail_result();
        }
        skip_space();
        if (at_end() || peek() != '<') {
            fail("a root element");
            return fail_result();
        }
        std::optional<XmlElement> root = element(0);
        if (!root) {
            return fail_result();
        }
        skip_space();
        // Only white space may follow the root, so a second root element is refused.
        if (!at_end()) {
            fail("the end of the document");
            return fail_result();
        }
        result.root = std::move(root);
        return result;
    }

  private:
    // The root has depth 0, so 65 nested elements are accepted. The limit bounds the mutual
    // recursion of element() and content().
    static constexpr int kMaxDepth = 64;

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    bool starts_with(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }

    // Keeps the first message, which comes from the spot where parsing stopped. It returns false
    // every time so that bool methods can return the call itself; methods that return an optional
    // call it and then return nullopt.
    bool fail(std::string_view expected) {
        if (error_.empty()) {
            error_ = "expected " + std::string(expected) + " at offset " + std::to_string(pos_);
        }
        return false;
    }
    XmlParse fail_result() const { return XmlParse{std::nullopt, error_}; }

    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // The result tells whether any white space was there, which element() and declaration() need
    // to insist on a gap between attributes.
    bool skip_space() {
        const std::size_t start = pos_;
        while (!at_end() && is_space(peek())) {
            ++pos_;
        }
        return pos_ != start;
    }

    // Names are limited to ASCII here, and a colon is an ordinary name character, so prefixes stay
    // part of the name.
    static bool name_start(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    }
    static bool name_char(char c) {
        return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
    std::optional<std::string> name() {
        if (at_end() || !name_start(peek())) {
            fail("a name");
            return std::nullopt;
        }
        const std::size_t start = pos_;
        while (!at_end() && name_char(peek())) {
            ++pos_;
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    // "&...;" at the current position, appended decoded to `out`.
    bool reference(std::string& out) {
        ++pos_;  // '&'
        if (!at_end() && peek() == '#') {
            ++pos_;
            const bool hex = !at_end() && peek() == 'x';
            if (hex) {
                ++pos_;
            }
            std::uint32_t c = 0;
            std::size_t count = 0;
            while (!at_end() && peek() != ';') {
                const char d = peek();
                std::uint32_t v = 0;
                if (d >= '0' && d <= '9') {
                    v = static_cast<std::uint32_t>(d - '0');
                } else if (hex && d >= 'a' && d <= 'f') {
                    v = static_cast<std::uint32_t>(d - 'a' + 10);
                } else if (hex && d >= 'A' && d <= 'F') {
                    v = static_cast<std::uint32_t>(d - 'A' + 10);
                } else {
                    return fail("a digit of a character reference");
                }
                // Builds the number digit by digit: "&#x41;" gives 4, then 4 * 16 + 1 = 65, the
                // letter A.
                c = c * (hex ? 16 : 10) + v;
                // Checked after each digit, so the value before the next step is at most 0x10FFFF
                // and the multiplication cannot overflow 32 bits however long the reference is.
                if (c > 0x10FFFF) {
                    return fail("a character reference in range");
                }
                ++pos_;
                ++count;
            }
            // Refuses "&#;", which has no digits, and a reference cut off before its ';'.
            if (count == 0 || at_end()) {
                return fail("a character reference");
            }
            if (!is_xml_char(c)) {
                return fail("a reference to an XML character");
            }
            ++pos_;  // ';'
            append_utf8(out, c);
            return true;
        }
        // The semicolon is part of each entry, so "&amp" without it does not match.
        static constexpr std::pair<std::string_view, char> kEntities[] = {
            {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
        for (const auto& [entity, c] : kEntities) {
            if (starts_with(entity)) {
                pos_ += entity.size();
                // The decoded character goes straight to the output and is not parsed again, so
                // "&lt;" yields a plain '<' and opens no tag.
                out.push_back(c);
                return true;
            }
        }
        return fail("a predefined entity");
    }

    std::optional<std::string> attribute_value() {
        if (at_end() || (peek() != '"' && peek() != '\'')) {
            fail("a quoted attribute value");
            return std::nullopt;
        }
        // Either quote may open the value and the same one must close it; the other may appear
        // inside.
        const char quote = peek();
        ++pos_;
        std::string value;
        while (true) {
            if (at_end()) {
                fail("the end of an attribute value");
                return std::nullopt;
            }
            const char c = peek();
            if (c == quote) {
                ++pos_;
                return value;
            }
            if (c == '<') {
                fail("no '<' in an attribute value");
                return std::nullopt;
            }
            if (c == '&') {
                if (!reference(value)) {
                    return std::nullopt;
                }
                continue;
            }
            // Literal tabs and line breaks become spaces. Those written as references skip this
            // line, so "&#10;" stays a line break.
            value.push_back(is_space(c) ? ' ' : c);
            ++pos_;
        }
    }

    bool declaration() {
        // Steps over "<?xml". The loop then demands white space or "?>", so a longer name such as
        // "<?xmlx" is refused.
        pos_ += 5;
        bool first = true;
        while (true) {
            const bool spaced = skip_space();
            if (starts_with("?>")) {
                pos_ += 2;
                // An empty declaration is an error, because first is cleared only once version has
                // been read.
                return !first || fail("a version in the declaration");
            }
            if (!spaced) {
                return fail("white space in the declaration");
            }
            std::optional<std::string> key = name();
            if (!key) {
                return false;
            }
            skip_space();
            if (at_end() || peek() != '=') {
                return fail("'=' in the declaration");
            }
            ++pos_;
            skip_space();
            std::optional<std::string> value = attribute_value();
            if (!value) {
                return false;
            }
            if (first && (*key != "version" || *value != "1.0")) {
                return fail("version 1.0 first in the declaration");
            }
            if (!first && *key != "encoding" && *key != "standalone") {
                return fail("encoding or standalone in the declaration");
            }
            first = false;
        }
    }

    // An element whose '<' is at the current position.
    std::optional<XmlElement> element(int depth) {
        if (depth > kMaxDepth) {
            fail("a shallower document");
            return std::nullopt;
        }
        ++pos_;  // '<'
        XmlElement e;
        std::optional<std::string> tag = name();
        if (!tag) {
            return std::nullopt;
        }
        e.name = std::move(*tag);
        while (true) {
            // Remembered before the closing marks are tested, since "<a/>" needs no space while a
            // further attribute does: <a b="1"c="2"> fails.
            const bool spaced = skip_space();
            if (starts_with("/>")) {
                pos_ += 2;
                return e;
            }
            if (!at_end() && peek() == '>') {
                ++pos_;
                break;
            }
            if (!spaced) {
                fail("white space before an attribute");
                return std::nullopt;
            }
            std::optional<std::string> key = name();
            if (!key) {
                return std::nullopt;
            }
            skip_space();
            if (at_end() || peek() != '=') {
                fail("'=' after an attribute name");
                return std::nullopt;
            }
            ++pos_;
            skip_space();
            std::optional<std::string> value = attribute_value();
            if (!value) {
                return std::nullopt;
            }
            // Has to come before the move below, which empties key.
            if (e.attribute(*key)) {
                fail("no repeated attribute");
                return std::nullopt;
            }
            e.attributes.emplace_back(std::move(*key), std::move(*value));
        }
        // Fills e in place and consumes its end tag.
        if (!content(e, depth)) {
            return std::nullopt;
        }
        return e;
    }

    // The content of `e` and its end tag.
    bool content(XmlElement& e, int depth) {
        while (true) {
            if (at_end()) {
                return fail("the end tag of " + e.name);
            }
            if (starts_with("</")) {
                pos_ += 2;
                std::optional<std::string> tag = name();
                if (!tag) {
                    return false;
                }
                // Enforces nesting: in "<a><b></a>" the content of b meets the end tag of a and
                // fails.
                if (*tag != e.name) {
                    return fail("the end tag of " + e.name);
                }
                skip_space();
                if (at_end() || peek() != '>') {
                    return fail("'>' closing an end tag");
                }
                ++pos_;
                return true;
            }
            if (starts_with("<![CDATA[")) {
                pos_ += 9;
                const std::size_t end = text_.find("]]>", pos_);
                if (end == std::string_view::npos) {
                    return fail("the end of a CDATA section");
                }
                // Copied untouched, so '&' and '<' have no special meaning here. The first "]]>"
                // ends the section.
                e.text.append(text_.substr(pos_, end - pos_));
                pos_ = end + 3;
                continue;
            }
            if (peek() == '<') {
                if (starts_with("<?") || starts_with("<!")) {
                    return fail("no markup outside the supported subset");
                }
                std::optional<XmlElement> child = element(depth + 1);
                if (!child) {
                    return false;
                }
                // Children and text are stored apart and their relative order is lost:
                // "<a>x<b/>y</a>" gives the text "xy" and one child.
                e.children.push_back(std::move(*child));
                continue;
            }
            if (peek() == '&') {
                if (!reference(e.text)) {
                    return false;
                }
                continue;
            }
            // The same characters are accepted when the last is written as a reference, as in
            // "]]&gt;".
            if (starts_with("]]>")) {
                return fail("no ']]>' in character data");
            }
            // Copying single bytes keeps longer UTF-8 sequences whole, as every mark tested above
            // is ASCII and cannot match a byte inside one.
            e.text.push_back(peek());
            ++pos_;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

XmlParse parse_xml(std::string_view document) {
    // Comes first because the parser does not check raw characters itself. This offset refers to
    // the document as passed in.
    if (const std::size_t bad = first_bad_char(document); bad != std::string_view::npos) {
        return XmlParse{std::nullopt, "no XML character at offset " + std::to_string(bad)};
    }
    // Needs a name of its own because the parser only views it and it must live until document()
    // returns. Normalising before references are decoded lets "&#13;" still produce a carriage
    // return.
    const std::string normalised = normalise_line_ends(document);
    return Parser(normalised).document();
}

}  // namespace quarrow::testing
