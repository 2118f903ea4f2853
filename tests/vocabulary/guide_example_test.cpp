// The guide's example of the vocabulary is the fixture built here, and prints what the guide says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/files.hpp"
#include "vocabulary_support.hpp"

namespace quarrow::testing {
namespace {

// The text between `start` and the next `end` after it.
std::string between(const std::string& text, const std::string& start, const std::string& end) {
    const std::size_t from = text.find(start);
    if (from == std::string::npos) {
        return {};
    }
    const std::size_t body = from + start.size();
    return text.substr(body, text.find(end, body) - body);
}

const std::string kSection = "## 14. More of the vocabulary";

TEST(GuideExample, TheGuideShowsTheExampleSource) {
    const std::string guide = read_file(GUIDE_FILE);
    const std::string section = guide.substr(guide.find(kSection));
    ASSERT_NE(guide.find(kSection), std::string::npos);
    EXPECT_EQ(between(section, "```cpp\n", "```\n"), read_file(GUIDE_EXAMPLE_SOURCE));
}

TEST(GuideExample, TheGuideShowsWhatItPrints) {
    const std::string guide = read_file(GUIDE_FILE);
    const std::string section = guide.substr(guide.find(kSection));
    std::string shown;
    for (const std::string& line : lines_of(between(section, "prints\n\n", "\n\n|"))) {
        shown += line.size() >= 4 ? line.substr(4) : line;
        shown += "\n";
    }
    const ProcessResult result = run_vocabulary_fixture(GUIDE_EXAMPLE, {"--test-threads", "1"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(normalize(shown) + "\n", normalize(result.out).substr(1));
}

}  // namespace
}  // namespace quarrow::testing
