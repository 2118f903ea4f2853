// A strict JSON reader for checking what the reports write: every value is parsed by the
// grammar of RFC 8259, strings must be well-formed UTF-8 and are decoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarrow::testing {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    // Decoded text for a string, the literal for a number, "true" or "false" for a boolean.
    std::string text;
    std::vector<JsonValue> items;   // Array elements, or Object member values
    std::vector<std::string> keys;  // Object member keys, in document order, one per item

    // The member with this key, or nullptr. Only for objects.
    const JsonValue* find(std::string_view key) const;
};

// The value that `document` holds, with white space allowed around it; nothing when the
// document is not exactly one valid JSON value.
std::optional<JsonValue> parse_json(std::string_view document);

}  // namespace quarrow::testing
