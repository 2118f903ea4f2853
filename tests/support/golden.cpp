/*
 * Makes program output comparable between runs by putting fixed placeholders where times and
 * thread ids stood, and splits a text into lines.
 */
#include "support/golden.hpp"

#include <regex>

namespace quarrow::testing {

std::string normalize(std::string text) {
    static const std::regex run_time("finished in [0-9]+\\.[0-9]{2}s");
    static const std::regex test_time(" <[0-9]+\\.[0-9]{3}s>");
    static const std::regex thread_id("' \\([0-9]+\\) panicked");
    text = std::regex_replace(text, run_time, "finished in {time}");
    text = std::regex_replace(text, test_time, " <{time}>");
    text = std::regex_replace(text, thread_id, "' ({tid}) panicked");
    return text;
}

// A final newline adds no empty last line, but blank lines inside are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace quarrow::testing
