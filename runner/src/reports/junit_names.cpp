/*
 * Turns a test's name and type into the classname and name attributes of a JUnit testcase. The
 * type picks the rule: unit names are cut at their last "::", doc names at a single " - ", and the
 * other types get a fixed classname with the name unchanged. The helpers work on views into the
 * caller's text, and strings are made only for the result.
 */
#include <string>
#include <string_view>
#include <vector>

#include "internal/utf8.hpp"
#include "reports/machine_reports.hpp"

namespace quarrow::test {

namespace {

// The parts of `text` between the non-overlapping occurrences of `separator`, left to right.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    // There is at least one part: text without the separator comes back whole, and "a::" split at
    // "::" gives "a" and "". The separator must not be empty, or start would stop advancing.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The text without leading and trailing white space. Ill-formed bytes count as non-space.
std::string_view trim(std::string_view text) {
    // No character starts at text.size(), so this value means that no non-space has been seen yet.
    std::size_t first = text.size();
    std::size_t last_end = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t invalid = 0;
        const std::size_t n = utf8_sequence_length(text.substr(i), &invalid);
        const std::size_t step = n != 0 ? n : invalid;
        if (n == 0 || !is_white_space(utf8_decode(text.substr(i), n))) {
            if (first == text.size()) {
                first = i;
            }
            // For " ab " first is 1 and last_end finishes at 3, which gives "ab".
            last_end = i + step;
        }
        i += step;
    }
    return first == text.size() ? std::string_view{} : text.substr(first, last_end - first);
}

JunitNames unit_names(std::string_view name) {
    const std::vector<std::string_view> parts = split(name, "::");
    if (parts.size() == 1) {
        return {std::string(kUnitTestRootClassname), std::string(name)};
    }
    std::string classname;
    // Joins all parts but the last: "a::b::c" gives classname "a::b" and name "c".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (i != 0) {
            classname += "::";
        }
        classname += parts[i];
    }
    return {std::move(classname), std::string(parts.back())};
}

JunitNames doc_names(std::string_view name) {
    const std::vector<std::string_view> parts = split(name, " - ");
    // "a - b - c" has three parts, so it keeps its whole name under "doc".
    if (parts.size() != 2) {
        return {"doc", std::string(name)};
    }
    return {std::string(trim(parts[0])), std::string(trim(parts[1]))};
}

}  // namespace

JunitNames junit_names(std::string_view name, TestType type) {
    switch (type) {
        case TestType::Integration:
            return {"integration", std::string(name)};
        case TestType::Unit:
            return unit_names(name);
        case TestType::Doc:
            return doc_names(name);
        case TestType::Unknown:
            break;
    }
    return {"unknown", std::string(name)};
}

}  // namespace quarrow::test
