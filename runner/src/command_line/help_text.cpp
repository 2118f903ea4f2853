/*
 * Assembles the help output as one string. help_text joins the usage line, the option rows, a
 * fixed explanation and the list of markers. Each row is an option's names and hint padded to a
 * fixed column, followed by its description, which layout_description rewraps with pack_line.
 * Widths in the rows are counted in characters, not bytes, so text outside ASCII still lines up.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "command_line/command_line.hpp"
#include "internal/utf8.hpp"

namespace quarrow::test {

namespace {

// Descriptions start in this column (0-based) of every row.
constexpr std::size_t description_column = 24;
// Longest piece of a description line, unless a single word is longer.
constexpr std::size_t description_width = 54;

// A fixed ASCII set, independent of the locale. Unlike std::isspace, it is well defined for the
// negative char values that UTF-8 bytes can have.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The words are views into `line` and are valid only as long as its text. Runs of spaces yield no
// empty words.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

// Packs the words of one line greedily into pieces of at most `description_width` characters.
void pack_line(std::string_view line, std::vector<std::string>& pieces) {
    std::string piece;
    std::size_t piece_chars = 0;
    for (std::string_view word : split_words(line)) {
        const std::size_t word_chars = utf8_char_count(word);
        // The 1 is the joining space: after a piece of 50 characters a word of 3 still fits,
        // making 54, while a word of 4 starts a new piece. A word longer than the limit is not
        // split and gets a piece to itself.
        if (!piece.empty() && piece_chars + 1 + word_chars > description_width) {
            pieces.push_back(std::move(piece));
            // A moved-from string has unspecified contents, so it is cleared before it is filled
            // again.
            piece.clear();
            piece_chars = 0;
        }
        if (!piece.empty()) {
            piece += ' ';
            ++piece_chars;
        }
        piece += word;
        piece_chars += word_chars;
    }
    if (!piece.empty()) {
        pieces.push_back(std::move(piece));
    }
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// A line end in the description always starts a new piece, because words are packed one source
// line at a time. Blank lines give no pieces and vanish.
std::string layout_description(std::string_view description) {
    std::vector<std::string> pieces;
    std::string_view rest = trim(description);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        pack_line(rest.substr(0, end), pieces);
        // Without the check for npos, end + 1 would wrap to 0, `rest` would stay the same and the
        // loop would not end.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            text += '\n';
            // Only continuation lines are indented here; option_row has already brought the first
            // one to the column.
            text.append(description_column, ' ');
        }
        text += pieces[i];
    }
    return text;
}

// With short name "q" and long name "quiet", the row starts as "    -q, --quiet ", 16 characters,
// and gets 8 spaces to reach column 24.
std::string option_row(const OptionDeclaration& option, bool short_column) {
    std::string row = "    ";
    if (!option.short_name.empty()) {
        row += '-';
        row += option.short_name;
        row += option.long_name.empty() ? " " : ", ";
    } else if (short_column) {
        // Four spaces, as wide as "-q, ", keep the long names aligned with those of rows that have
        // a short name.
        row += "    ";
    }
    if (!option.long_name.empty()) {
        row += "--";
        row += option.long_name;
        row += ' ';
    }
    if (option.value_kind == ValueKind::Required) {
        row += option.hint;
    }
    const std::size_t width = utf8_char_count(row);
    // Names that fill the column exactly, or run past it, push the description to the next line,
    // still at the same column.
    if (width < description_column) {
        row.append(description_column - width, ' ');
    } else {
        row += '\n';
        row.append(description_column, ' ');
    }
    row += layout_description(option.description);
    row += '\n';
    return row;
}

// The marker descriptions of the registration vocabulary, one line each.
struct MarkerEntry {
    std::string_view marker;
    std::vector<std::string_view> lines;
};

std::string test_attributes() {
    const std::vector<MarkerEntry> entries = {
        {"`QUARROW_TEST(name)`",
         {"Indicates a function is a test to be run. This function", "takes no arguments."}},
        {"`QUARROW_BENCH(name)`",
         {"Indicates a function is a benchmark to be run. This",
          "function takes one argument (quarrow::test::Bencher)."}},
        {"`quarrow::test::should_panic`",
         {"The test passes only if its body fails (a failed",
          "check or an uncaught exception). An expected message may",
          "be given, which the failure text must contain:",
          "`QUARROW_TEST(name, quarrow::test::should_panic(\"overflow\"))`."}},
        {"`quarrow::test::ignore`",
         {"When applied to a function which is already attributed as a",
          "test, then the test runner will ignore these tests during",
          "normal test runs. Running with --ignored or --include-ignored will run",
          "these tests."}},
    };
    // The widest marker must be known before the first row is written. Counting bytes is enough
    // here because the markers are plain ASCII.
    std::size_t marker_width = 0;
    for (const MarkerEntry& entry : entries) {
        marker_width = std::max(marker_width, entry.marker.size());
    }
    std::string text;
    for (const MarkerEntry& entry : entries) {
        text += "    ";
        text += entry.marker;
        text.append(marker_width - entry.marker.size(), ' ');
        text += " - ";
        for (std::size_t i = 0; i < entry.lines.size(); ++i) {
            if (i > 0) {
                // Covers the indent of 4, the marker column and the 3 characters of " - ". The
                // widest marker has 29 characters, so continuation lines start after 36 spaces.
                text.append(4 + marker_width + 3, ' ');
            }
            text += entry.lines[i];
            text += '\n';
        }
    }
    return text;
}

// Printed as it stands, without rewrapping. It ends with the heading for the marker list, so
// test_attributes() has to follow directly.
constexpr std::string_view explanation =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n"
    "\n"
    "Test Attributes:\n"
    "\n";

}  // namespace

std::string render_option_rows(const OptionTable& table) {
    const std::vector<OptionDeclaration>& options = table.declarations();
    // Room for short names is kept only if a listed option has one; an unlisted option does not
    // widen the rows.
    const bool short_column = std::any_of(options.begin(), options.end(), [](const auto& option) {
        return option.listed && !option.short_name.empty();
    });
    std::string rows;
    for (const OptionDeclaration& option : options) {
        if (option.listed) {
            rows += option_row(option, short_column);
        }
    }
    return rows;
}

std::string help_text(std::string_view program) {
    std::string text = "Usage: ";
    text += program;
    text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    text += render_option_rows(runner_options());
    // The last row already ends its line, so this leaves two blank lines before the explanation.
    text += "\n\n";
    text += explanation;
    text += test_attributes();
    return text;
}

}  // namespace quarrow::test
