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

// The fields not set here keep their defaults. A test that needs a value kind, an occurrence or a
// target sets it on the returned copy before building a table from it.
OptionDeclaration named(std::string_view short_name, std::string_view long_name) {
    OptionDeclaration declaration;
    declaration.short_name = short_name;
    declaration.long_name = long_name;
    declaration.description = "d";
    return declaration;
}

TEST(OptionTableDeathTest, BrokenDeclarationsStopTheProgram) {
    // In the threadsafe style gtest runs the test binary again for each death test instead of
    // going on from a bare fork, so the child does not inherit a half-copied threaded state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first declaration is sound and the second is not, so the check has to go past the first
    // entry. EXPECT_EXIT matches the text against the child's stderr, and SIGABRT shows that the
    // constructor aborts rather than throws.
    EXPECT_EXIT(OptionTable({named("h", "help"), named("ab", "")}), KilledBySignal(SIGABRT),
                HasSubstr("the short_name (first argument) should be a single character, or an "
                          "empty string for none\n"));
    // find takes short and long names through the same argument, so a long name of one character
    // could not be told from a short name.
    EXPECT_EXIT(OptionTable({named("", "x")}), KilledBySignal(SIGABRT),
                HasSubstr("the long_name (second argument) should be longer than a single "
                          "character, or an empty string for none\n"));
    // Either name may be empty on its own, but with both empty no lookup could reach the option.
    EXPECT_EXIT(OptionTable({named("", "")}), KilledBySignal(SIGABRT),
                HasSubstr("this long-format option was given no name\n"));
    // Three ways for a target to disagree with its declaration: a flag aimed at a text field, a
    // required value aimed at an on/off field, and a repeatable value aimed at a field that holds
    // one value.
    OptionDeclaration flag_with_text_target = named("", "verbose");
    flag_with_text_target.target = &RunOptions::logfile;
    OptionDeclaration value_with_flag_target = named("", "path");
    value_with_flag_target.value_kind = ValueKind::Required;
    value_with_flag_target.target = &RunOptions::exact;
    OptionDeclaration repeatable_with_single_target = named("", "many");
    repeatable_with_single_target.value_kind = ValueKind::Required;
    repeatable_with_single_target.occurrence = Occurrence::Repeatable;
    repeatable_with_single_target.target = &CommandLineChoices::color;
    // Each misfit gets a table of its own, because the first abort ends the child and would hide
    // the others.
    for (const OptionDeclaration& misfit :
         {flag_with_text_target, value_with_flag_target, repeatable_with_single_target}) {
        EXPECT_EXIT(OptionTable({misfit}), KilledBySignal(SIGABRT),
                    HasSubstr("the target of option '" + std::string(misfit.long_name) +
                              "' does not fit its value kind and occurrence\n"));
    }
    // index_of is for names the program itself spells out, so an unknown one aborts, where find
    // would return nullopt. The cast discards a result that is not expected to arrive.
    EXPECT_EXIT((void)runner_options().index_of("colour"), KilledBySignal(SIGABRT),
                HasSubstr("No option 'colour' defined\n"));
    EXPECT_EXIT((void)runner_options().index_of(""), KilledBySignal(SIGABRT),
                HasSubstr("No option '' defined\n"));
}

TEST(OptionTable, NamesAreFoundExactlyByShortOrLongName) {
    // A short name is one character, not one byte: \xC3\xA9 is a single two-byte UTF-8 character
    // and passes the constructor's check. The numbers expected from find are positions in this
    // list, and "b" and "beta" share position 1.
    const OptionTable table({named("", "alpha"), named("b", "beta"), named("\xC3\xA9", ""),
                             named("", "\xC3\xA9t\xC3\xA9")});
    EXPECT_EQ(table.find("alpha"), 0u);
    EXPECT_EQ(table.find("b"), 1u);
    EXPECT_EQ(table.find("beta"), 1u);
    EXPECT_EQ(table.find("\xC3\xA9"), 2u);
    EXPECT_EQ(table.find("\xC3\xA9t\xC3\xA9"), 3u);
    // Declarations here leave one name empty, yet "" must not match them. The others rule out
    // ignoring case ("Alpha", "B"), accepting a prefix ("alph", "a") and accepting a longer word
    // ("alphas").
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
    // The order shows outside the table too: repeated options are reported in declaration order,
    // so list at position 6 is named before test-threads at position 11. The primary name is the
    // long one where there is one, which is why quiet appears in full and Z as a single letter.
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
    // The hint decides the kind: without one the option is a flag, with one it requires a value. A
    // value option that lacks a hint therefore cannot be built through this helper.
    declaration.value_kind = hint.empty() ? ValueKind::Flag : ValueKind::Required;
    return declaration;
}

TEST(OptionRows, LayoutFollowsTheTable) {
    OptionDeclaration hidden = described("", "hidden", "", "Never shown");
    hidden.listed = false;
    // This one has a short name but is not listed, so in the first table below it must neither get
    // a row nor open the short-name column.
    OptionDeclaration hidden_short = described("s", "secret", "", "Never shown either");
    hidden_short.listed = false;
    // Descriptions start at column 24 and wrap at 54 characters. A word of 60 is kept whole on its
    // own line and pushes "after" to the next, while the 54 x's just fit.
    const std::string long_word(60, 'w');
    // Indented, with blank lines, a word over the width and a word exactly at it.
    const std::string beta_description =
        "\n    First line\n\n\n    " + long_word + " after\n    " + std::string(54, 'x') + "\n";

    // No listed option has a short name, so there is no short column.
    const OptionTable without_short({described("", "alpha", "", "  One   two\tthree  "),
                                     hidden_short, described("", "twenty-chars-long", "", "Wraps"),
                                     described("", "beta", "N", beta_description)});
    // Names are padded to column 24, and runs of spaces, tabs and newlines in a description shrink
    // to one space. For twenty-chars-long the indent, dashes, name and trailing space take 4 + 2 +
    // 17 + 1 = 24 columns, so nothing is left for padding and its description moves to the next
    // line.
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

    // Once a listed option has a short name, one without is indented by four more spaces, the
    // width of "-z, ", so that the long names line up. A hint follows whichever name comes last,
    // as in "-x V".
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
    // The variant holds either the number or the reason, and equality needs the same alternative
    // as well as the same content. The upper bound is 2^64 - 1: one more is too large, while
    // leading zeros do not count towards the size. One plus sign is allowed, a minus is an invalid
    // digit even in "-0", and a lone sign is not treated as empty. \xEF\xBC\x91 is a full-width
    // digit one, which is refused because it is not ASCII.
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
    // The brackets make an empty text or a trailing space visible in a failure message.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parse_number(text), expected) << "[" << text << "]";
    }
}

TEST(ArgumentText, TheFirstInvalidArgumentIsNamedByPosition) {
    // A list without even a program name is accepted, so the check must not assume a first
    // element.
    EXPECT_EQ(check_arguments_utf8({}), std::nullopt);
    EXPECT_EQ(check_arguments_utf8({"prog", "\xC3\xA9t\xC3\xA9", "--skip=\xE2\x82\xAC"}),
              std::nullopt);
    // Positions count the program name as 0, so "bad\xC3" is argument 2. Its last byte opens a
    // two-byte sequence that never ends. The later \xFF is invalid as well but goes unreported,
    // since the first one found decides.
    EXPECT_EQ(check_arguments_utf8({"prog", "ok", "bad\xC3", "worse\xFF"}),
              "argument 2 is not valid UTF-8");
    // The program name is only shown, never matched: the entry decodes it instead.
    EXPECT_EQ(check_arguments_utf8({"prog\xED\xA0\x80", "ok"}), std::nullopt);
}

TEST(TimeLimits, LimitsByTestType) {
    using std::chrono::milliseconds;
    // All six durations differ, so a mixed-up type or a swapped pair within one type would fail
    // the comparison.
    const TimeLimits limits{false,
                            {milliseconds(1), milliseconds(2)},
                            {milliseconds(3), milliseconds(4)},
                            {milliseconds(5), milliseconds(6)}};
    EXPECT_EQ(limits_for(limits, TestType::Unit), limits.unit);
    EXPECT_EQ(limits_for(limits, TestType::Integration), limits.integration);
    EXPECT_EQ(limits_for(limits, TestType::Doc), limits.doc);
    // An unknown type gets a fixed 60 and 120 seconds, whatever limits were passed in. The extra
    // parentheses keep the macro from splitting the braces at their comma.
    EXPECT_EQ(limits_for(limits, TestType::Unknown),
              (DurationLimits{std::chrono::seconds(60), std::chrono::seconds(120)}));
}

TEST(OptionTable, EveryRunnerOptionCarriesItsMeaning) {
    std::vector<std::string> experimental;
    for (const OptionDeclaration& declaration : runner_options().declarations()) {
        // std::monostate stands for a target that was not set, which would leave the option with
        // nowhere to store what the user gave.
        EXPECT_FALSE(std::holds_alternative<std::monostate>(declaration.target))
            << declaration.primary_name();
        if (declaration.experimental) {
            experimental.emplace_back(declaration.primary_name());
        }
    }
    // Z and format are absent on purpose: the parser gates Z with a message of its own, and format
    // depends on the value, as with json. The rest are in declaration order, which is also the
    // order in which the parser rejects them.
    EXPECT_EQ(experimental,
              (std::vector<std::string>{"force-run-in-process", "exclude-should-panic", "fail-fast",
                                        "report-time", "ensure-time", "shuffle", "shuffle-seed"}));
}

TEST(OptionTable, BindingSetsEachGivenOptionsTarget) {
    OptionDeclaration exact = named("", "exact");
    exact.target = &RunOptions::exact;
    OptionDeclaration quiet = named("q", "quiet");
    quiet.target = &CommandLineChoices::quiet;
    OptionDeclaration logfile = named("", "logfile");
    logfile.value_kind = ValueKind::Required;
    logfile.target = &RunOptions::logfile;
    OptionDeclaration color = named("", "color");
    color.value_kind = ValueKind::Required;
    color.target = &CommandLineChoices::color;
    OptionDeclaration skip = named("", "skip");
    skip.value_kind = ValueKind::Required;
    skip.occurrence = Occurrence::Repeatable;
    skip.target = &RunOptions::skip;
    OptionDeclaration list = named("", "list");
    list.target = &RunOptions::list;
    // The indices given to add below are positions in this list, from exact at 0 to list at 5.
    // Reordering it means renumbering those calls.
    const OptionTable table({exact, quiet, logfile, color, skip, list});

    OptionMatches matches(table);
    // A flag has no value, so its match is recorded with an empty text and its presence alone sets
    // the target.
    matches.add(0, "");
    matches.add(1, "");
    matches.add(2, "first.log");
    matches.add(3, "never");
    // Two matches at the same index are kept in the order they were added, which a repeatable
    // target must preserve.
    matches.add(4, "a");
    matches.add(4, "b");
    // The target is a pointer to member, so its class decides where the value lands: RunOptions
    // members in options, CommandLineChoices members in choices. The colour is still plain text at
    // this stage.
    const BoundCommandLine bound = bind_matches(table, matches);
    EXPECT_TRUE(bound.options.exact);
    EXPECT_TRUE(bound.choices.quiet);
    EXPECT_EQ(bound.options.logfile, "first.log");
    EXPECT_EQ(bound.choices.color, "never");
    EXPECT_EQ(bound.options.skip, (std::vector<std::string>{"a", "b"}));
    // list is in the table but was not matched, and help is not in the table at all. Both must
    // stay false.
    EXPECT_FALSE(bound.options.list);
    EXPECT_FALSE(bound.choices.help);
}

}  // namespace
}  // namespace quarrow::test
