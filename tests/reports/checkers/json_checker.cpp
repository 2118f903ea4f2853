/*
 * Recursive-descent reader that turns one JSON text into a tree of JsonValue nodes. parse_json()
 * wraps the text in a Parser, whose document() calls parse_value(), and that picks a production
 * from the next byte and recurses through parse_object() and parse_array(). The productions share
 * one cursor, pos_, which only moves forward. A failure travels up as an empty optional without
 * restoring the cursor, so a rejected text yields no partial tree.
 */
#include "checkers/json_checker.hpp"

#include <cstdint>

#include "checkers/utf8_reference.hpp"

namespace quarrow::testing {

// Linear scan in document order, so the first of several equal keys wins. The pointer refers into
// items and is valid only while this value lives and its items are not changed. A value that
// parse_json() made from anything but an object has no keys and gives nullptr.
const JsonValue* JsonValue::find(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            return &items[i];
        }
    }
    return nullptr;
}

namespace {

// Keeps a view of the text, not a copy, so the text must outlive the parser. The cursor is not
// reset, so each instance reads one document.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<JsonValue> document() {
        skip_space();
        std::optional<JsonValue> value = parse_value(0);
        skip_space();
        // Leftover input is an error: for "1 2" the number ends at offset 1, the space moves the
        // cursor to 2, and 2 is not the size 3.
        if (!value || pos_ != text_.size()) {
            return std::nullopt;
        }
        return value;
    }

  private:
    // The outermost value has depth 0, so 65 nested arrays are accepted and a 66th, at depth 65,
    // is refused. This bounds the recursion and with it the stack.
    static constexpr int kMaxDepth = 64;

    bool at_end() const { return pos_ >= text_.size(); }
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would fall
    // under the control character test in parse_string(). There is no bounds check, so callers
    // first make sure a byte is left.
    unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }

    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++pos_;
        }
    }

    // Moves the cursor only on a full match. substr() clips at the end of the text, so a cut-off
    // word simply compares unequal.
    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) {
            return false;
        }
        pos_ += word.size();
        return true;
    }

    std::optional<JsonValue> parse_value(int depth) {
        // Covers input that stops where a value is due, such as "[", and makes the peek() below
        // valid.
        if (at_end() || depth > kMaxDepth) {
            return std::nullopt;
        }
        JsonValue value;
        switch (peek()) {
            case '{':
                return parse_object(depth);
            case '[':
                return parse_array(depth);
            case '"': {
                value.kind = JsonValue::Kind::String;
                std::optional<std::string> s = parse_string();
                if (!s) {
                    return std::nullopt;
                }
                value.text = std::move(*s);
                return value;
            }
            case 't':
            case 'f':
                value.kind = JsonValue::Kind::Bool;
                // The first letter decides which word must follow, and the stored text doubles as
                // the word to match: "tru" expects "true" and fails.
                value.text = peek() == 't' ? "true" : "false";
                if (!literal(value.text)) {
                    return std::nullopt;
                }
                return value;
            case 'n':
                if (!literal("null")) {
                    return std::nullopt;
                }
                // Kind is still the default, Null.
                return value;
            default:
                // Every other byte lands here too; parse_number() refuses it unless it starts a
                // number.
                return parse_number();
        }
    }

    std::optional<JsonValue> parse_object(int depth) {
        JsonValue value;
        value.kind = JsonValue::Kind::Object;
        ++pos_;
        skip_space();
        // The empty object is handled before the loop because the loop insists on a key each time
        // round. That is also why a trailing comma fails: after it, '}' stands where '"' is
        // required.
        if (!at_end() && peek() == '}') {
            ++pos_;
            return value;
        }
        while (true) {
            skip_space();
            if (at_end() || peek() != '"') {
                return std::nullopt;
            }
            std::optional<std::string> key = parse_string();
            skip_space();
            if (!key || at_end() || peek() != ':') {
                return std::nullopt;
            }
            ++pos_;
            skip_space();
            std::optional<JsonValue> member = parse_value(depth + 1);
            if (!member) {
                return std::nullopt;
            }
            // Both vectors grow together, which keeps keys[i] paired with items[i] as find()
            // expects. Repeated keys are kept.
            value.keys.push_back(std::move(*key));
            value.items.push_back(std::move(*member));
            skip_space();
            if (at_end()) {
                return std::nullopt;
            }
            if (peek() == '}') {
                ++pos_;
                return value;
            }
            if (peek() != ',') {
                return std::nullopt;
            }
            ++pos_;
        }
    }

    std::optional<JsonValue> parse_array(int depth) {
        JsonValue value;
        value.kind = JsonValue::Kind::Array;
        ++pos_;
        skip_space();
        if (!at_end() && peek() == ']') {
            ++pos_;
            return value;
        }
        while (true) {
            skip_space();
            // After a comma a value is mandatory: in "[1,]" the ']' reaches parse_number() and is
            // refused.
            std::optional<JsonValue> item = parse_value(depth + 1);
            if (!item) {
                return std::nullopt;
            }
            value.items.push_back(std::move(*item));
            skip_space();
            if (at_end()) {
                return std::nullopt;
            }
            if (peek() == ']') {
                ++pos_;
                return value;
            }
            if (peek() != ',') {
                return std::nullopt;
            }
            ++pos_;
        }
    }

    // Consumes a run of digits and tells whether there was at least one, so "1." and "1e" fail in
    // parse_number().
    bool digits() {
        const std::size_t start = pos_;
        while (!at_end() && peek() >= '0' && peek() <= '9') {
            ++pos_;
        }
        return pos_ != start;
    }

    std::optional<JsonValue> parse_number() {
        const std::size_t start = pos_;
        if (!at_end() && peek() == '-') {
            ++pos_;
        }
        if (at_end()) {
            return std::nullopt;
        }
        // A leading zero stands alone. For "01" the number ends after "0", and the caller then
        // fails on the "1" it finds in place of a separator or the end.
        if (peek() == '0') {
            ++pos_;
        } else if (!digits()) {
            return std::nullopt;
        }
        if (!at_end() && peek() == '.') {
            ++pos_;
            if (!digits()) {
                return std::nullopt;
            }
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) {
                ++pos_;
            }
            if (!digits()) {
                return std::nullopt;
            }
        }
        JsonValue value;
        value.kind = JsonValue::Kind::Number;
        // The spelling is kept and not converted, so no precision or range is lost and "1.0" stays
        // distinct from "1".
        value.text = std::string(text_.substr(start, pos_ - start));
        return value;
    }

    std::optional<std::uint32_t> hex4() {
        // The cursor never passes the end, so this subtraction cannot wrap.
        if (text_.size() - pos_ < 4) {
            return std::nullopt;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = peek();
            ++pos_;
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= c - '0';
            } else if (c >= 'a' && c <= 'f') {
                v |= c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                v |= c - 'A' + 10;
            } else {
                return std::nullopt;
            }
        }
        return v;
    }

    // One well-formed UTF-8 sequence copied to `out`; false when the bytes are ill-formed.
    bool utf8_sequence(std::string& out) {
        std::uint32_t c = 0;
        // Reads the byte at the cursor unchecked, so the caller must not be at the end. The code
        // point is not needed: the bytes are copied as they are.
        const std::size_t length = decode_utf8_at(text_, pos_, &c);
        if (length == 0) {
            return false;
        }
        out.append(text_.substr(pos_, length));
        pos_ += length;
        return true;
    }

    std::optional<std::string> parse_string() {
        ++pos_;  // the opening quote
        std::string out;
        while (true) {
            if (at_end()) {
                return std::nullopt;
            }
            const unsigned char c = peek();
            if (c == '"') {
                ++pos_;
                return out;
            }
            // Control characters must be escaped; a raw line break inside a string is refused.
            if (c < 0x20) {
                return std::nullopt;
            }
            if (c != '\\') {
                if (!utf8_sequence(out)) {
                    return std::nullopt;
                }
                continue;
            }
            ++pos_;
            if (at_end()) {
                return std::nullopt;
            }
            const char e = static_cast<char>(peek());
            ++pos_;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out.push_back(e);
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    std::optional<std::uint32_t> unit = hex4();
                    // A low surrogate may only come second in a pair, so one here is an error.
                    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) {
                        return std::nullopt;
                    }
                    std::uint32_t code = *unit;
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (!literal("\\u")) {
                            return std::nullopt;
                        }
                        std::optional<std::uint32_t> low = hex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                            return std::nullopt;
                        }
                        // Joins the ten payload bits of each half: D83D and DE00 give 0x10000 +
                        // 0xF400 + 0x200 = 0x1F600.
                        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    append_utf8(out, code);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<JsonValue> parse_json(std::string_view document) {
    return Parser(document).document();
}

}  // namespace quarrow::testing
