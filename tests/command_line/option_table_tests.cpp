// The option table's invariants and lookups, the help rows it renders, and the small rules the
// parser is built from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "command_line/command_line.hpp"

namespace quarrow::test {
namespace {

using ::testing::HasSubstr;
using ::testing::KilledBySignal;

OptionDeclaration named(std::string_view short_name, std::string_view long_name) {
    OptionDeclaration declaration;
    declaration.short_name = short_name;
    declaration.long_name = long_name;
    declaration.description = "d";
    return declaration;
}

TEST(OptionTableDeathTest, BrokenDeclarationsStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(OptionTable({named("h", "help"), named("ab", "")}), KilledBySignal(SIGABRT),
                HasSubstr("the short_name (first argument) should be a single character, or an "
                          "empty string for none\n"));
    EXPECT_EXIT(OptionTable({named("", "x")}), KilledBySignal(SIGABRT),
                HasSubstr("the long_name (second argument) should be longer than a single "
                          "character, or an empty string for none\n"));
    EXPECT_EXIT(OptionTable({named("", "")}), KilledBySignal(SIGABRT),
                HasSubstr("this long-format option was given no name\n"));
    EXPECT_EXIT((void)runner_options().index_of("colour"), KilledBySignal(SIGABRT),
                HasSubstr("No option 'colour' defined\n"));
    EXPECT_EXIT((void)runner_options().index_of(""), KilledBySignal(SIGABRT),
                HasSubstr("No option '' defined\n"));
}

TEST(OptionTable, NamesAreFoundExactlyByShortOrLongName) {
    const OptionTable table({named("", "alpha"), named("b", "beta"), named("\xC3\xA9", ""),
                             named("", "\xC3\xA9t\xC3\xA9")});
    EXPECT_EQ(table.find("alpha"), 0u);
    EXPECT_EQ(table.find("b"), 1u);
    EXPECT_EQ(table.find("beta"), 1u);
    EXPECT_EQ(table.find("\xC3\xA9"), 2u);
    EXPECT_EQ(table.find("\xC3\xA9t\xC3\xA9"), 3u);
    for (const std::string_view unknown : {"", "Alpha", "alph", "alphas", "B", "a"}) {
        EXPECT_EQ(table.find(unknown), std::nullopt) << unknown;
    }
    EXPECT_EQ(table.index_of("beta"), 1u);
}

TEST(OptionTable, RunnerOptionsAreDeclaredInListingOrder) {
    std::vector<std::string> names;
    for (const OptionDeclaration& declaration : runner_options().declarations()) {
        names.emplace_back(declaration.primary_name());
    }
    const std::vector<std::string> expected = {"include-ignored",
                                               "ignored",
                                               "force-run-in-process",
                                               "exclude-should-panic",
                                               "test",
                                               "bench",
                                               "list",
                                               "fail-fast",
                                               "help",
                                               "logfile",
                                               "no-capture",
                                               "test-threads",
                                               "skip",
                                               "quiet",
                                               "exact",
                                               "color",
                                               "format",
                                               "show-output",
                                               "Z",
                                               "report-time",
                                               "ensure-time",
                                               "shuffle",
                                               "shuffle-seed",
                                               "nocapture"};
    EXPECT_EQ(names, expected);
}

OptionDeclaration described(std::string_view short_name, std::string_view long_name,
                            std::string_view hint, std::string_view description) {
    OptionDeclaration declaration = named(short_name, long_name);
    declaration.hint = hint;
    declaration.description = description;
    declaration.value_kind = hint.empty() ? ValueKind::Flag : ValueKind::Required;
    return declaration;
}

TEST(OptionRows, LayoutFollowsTheTable) {
    OptionDeclaration hidden = described("", "hidden", "", "Never shown");
    hidden.listed = false;
    OptionDeclaration hidden_short = described("s", "secret", "", "Never shown either");
    hidden_short.listed = false;
    const std::string long_word(60, 'w');
    // Indented, with blank lines, a word over the width and a word exactly at it.
    const std::string beta_description =
        "\n    First line\n\n\n    " + long_word + " after\n    " + std::string(54, 'x') + "\n";

    // No listed option has a short name, so there is no short column.
    const OptionTable without_short({described("", "alpha", "", "  One   two\tthree  "),
                                     hidden_short, described("", "twenty-chars-long", "", "Wraps"),
                                     described("", "beta", "N", beta_description)});
    EXPECT_EQ(render_option_rows(without_short),
              "    --alpha             One two three\n"
              "    --twenty-chars-long \n"
              "                        Wraps\n"
              "    --beta N            First line\n"
              "                        " +
                  long_word +
                  "\n"
                  "                        after\n"
                  "                        " +
                  std::string(54, 'x') + "\n");

    const OptionTable with_short({described("", "alpha", "", "A"), described("x", "", "V", "X"),
                                  described("y", "", "", "Y"), described("z", "zed", "", "Z"),
                                  hidden});
    EXPECT_EQ(render_option_rows(with_short),
              "        --alpha         A\n"
              "    -x V                X\n"
              "    -y                  Y\n"
              "    -z, --zed           Z\n");
}

TEST(NumberRule, ValuesAndReasons) {
    constexpr std::string_view empty = "cannot parse integer from empty string";
    constexpr std::string_view digit = "invalid digit found in string";
    constexpr std::string_view large = "number too large to fit in target type";
    const std::vector<std::pair<std::string_view, std::variant<std::uint64_t, std::string>>> cases =
        {
            {"0", 0u},
            {"+0", 0u},
            {"0042", 42u},
            {"+18446744073709551615", 18446744073709551615u},
            {"000000000000000000000000018446744073709551615", 18446744073709551615u},
            {"", std::string(empty)},
            {"+", std::string(digit)},
            {"-", std::string(digit)},
            {"-0", std::string(digit)},
            {"++1", std::string(digit)},
            {"1 ", std::string(digit)},
            {"1_000", std::string(digit)},
            {"0x10", std::string(digit)},
            {"\xEF\xBC\x91", std::string(digit)},
            {"18446744073709551616", std::string(large)},
            {"99999999999999999999", std::string(large)},
        };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_number(text), expected) << "[" << text << "]";
    }
}

TEST(ArgumentText, TheFirstInvalidArgumentIsNamedByPosition) {
    EXPECT_EQ(check_arguments_utf8({}), std::nullopt);
    EXPECT_EQ(check_arguments_utf8({"prog", "\xC3\xA9t\xC3\xA9", "--skip=\xE2\x82\xAC"}),
              std::nullopt);
    EXPECT_EQ(check_arguments_utf8({"prog", "ok", "bad\xC3", "worse\xFF"}),
              "argument 2 is not valid UTF-8");
    // The program name is only shown, never matched: the entry decodes it instead.
    EXPECT_EQ(check_arguments_utf8({"prog\xED\xA0\x80", "ok"}), std::nullopt);
}

TEST(TimeLimits, LimitsByTestType) {
    using std::chrono::milliseconds;
    const TimeLimits limits{false,
                            {milliseconds(1), milliseconds(2)},
                            {milliseconds(3), milliseconds(4)},
                            {milliseconds(5), milliseconds(6)}};
    EXPECT_EQ(limits_for(limits, TestType::Unit), limits.unit);
    EXPECT_EQ(limits_for(limits, TestType::Integration), limits.integration);
    EXPECT_EQ(limits_for(limits, TestType::Doc), limits.doc);
    EXPECT_EQ(limits_for(limits, TestType::Unknown),
              (DurationLimits{std::chrono::seconds(60), std::chrono::seconds(120)}));
}

}  // namespace
}  // namespace quarrow::test
