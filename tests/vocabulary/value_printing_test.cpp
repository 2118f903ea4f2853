// The printed forms of values in failure reports, one case per form, and where texts and ranges
// first differ.
#include <gtest/gtest.h>
#include <quarrow/test.hpp>

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace printing_cases {

// No operator<< is given for either enum, so they print as numbers: second is 1.
enum Plain { first, second };
// The underlying type is a character type, which a stream would write as a character; the expected
// text is the number -2.
enum class Scoped : std::int8_t { low = -2 };

struct Streams {
    int value;
};
// The printers stand in the same namespace as their types, so that argument-dependent lookup finds
// them from inside the library's templates.
std::ostream& operator<<(std::ostream& out, const Streams& s) {
    return out << "Streams#" << s.value;
}

// Both an operator<< and the customisation point: the customisation point wins.
struct Both {};
std::ostream& operator<<(std::ostream& out, const Both&) {
    return out << "from operator<<";
}
void quarrow_print(std::ostream& out, const Both&) {
    out << "from quarrow_print";
}

// Has no printer at all, so only its size is reported. The 12 chars need no padding, which gives
// "<value of 12 bytes>"; changing the array changes that text.
struct Opaque {
    char bytes[12];
};

}  // namespace printing_cases

namespace {

using quarrow::test::detail::debug_repr;
using namespace printing_cases;

TEST(ValuePrinting, EveryForm) {
    // A null pointer with the type of a C string, to check that it prints as nullptr and is not
    // read as text.
    const char* no_text = nullptr;
    // Each row pairs a printed value with its expected form. Sequences use square brackets, sets
    // and maps use braces, and a set prints in its own order, so {2, 1} gives {1, 2}. Strings are
    // quoted and escaped inside containers too. A variant shows the index of its alternative: "v"
    // is held as the string, at index 1. Plain char prints as a character, but signed and unsigned
    // char print as numbers.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {debug_repr(std::vector<int>{1, 2, 3}), "[1, 2, 3]"},
        {debug_repr(std::vector<int>{}), "[]"},
        {debug_repr(std::array<int, 2>{4, 5}), "[4, 5]"},
        {debug_repr(std::list<std::string>{"a", "b\n"}), "[\"a\", \"b\\n\"]"},
        {debug_repr(std::map<std::string, int>{{"a", 1}, {"b", 2}}), "{\"a\": 1, \"b\": 2}"},
        {debug_repr(std::set<int>{2, 1}), "{1, 2}"},
        {debug_repr(std::make_pair(1, std::string("x"))), "(1, \"x\")"},
        {debug_repr(std::make_tuple(1, 2.5, false)), "(1, 2.5, false)"},
        {debug_repr(std::tuple<>{}), "()"},
        {debug_repr(std::optional<int>(7)), "optional(7)"},
        {debug_repr(std::optional<int>()), "nullopt"},
        {debug_repr(std::variant<int, std::string>("v")), "variant(1: \"v\")"},
        {debug_repr(nullptr), "nullptr"},
        {debug_repr(no_text), "nullptr"},
        {debug_repr(static_cast<int*>(nullptr)), "nullptr"},
        {debug_repr('a'), "'a'"},
        {debug_repr('\''), "'\\''"},
        {debug_repr('\n'), "'\\n'"},
        {debug_repr(L'\u00e9'), "'\u00e9'"},
        {debug_repr(u'\u00e9'), "'\u00e9'"},
        {debug_repr(U'\U0001F600'), "'\U0001F600'"},
        {debug_repr(u8'x'), "'x'"},
        {debug_repr(static_cast<signed char>(-3)), "-3"},
        {debug_repr(static_cast<unsigned char>(200)), "200"},
        {debug_repr(std::u16string(u"\u00e9\U0001F600")), "\"\u00e9\U0001F600\""},
        {debug_repr(std::u32string(U"ab")), "\"ab\""},
        {debug_repr(std::wstring(L"w")), "\"w\""},
        {debug_repr(std::u8string(u8"\u00e9")), "\"\u00e9\""},
        {debug_repr(second), "1"},
        {debug_repr(Scoped::low), "-2"},
        {debug_repr(Streams{4}), "Streams#4"},
        {debug_repr(Both{}), "from quarrow_print"},
        {debug_repr(std::vector<Both>{Both{}}), "[from quarrow_print]"},
        {debug_repr(Opaque{}), "<value of 12 bytes>"},
        {debug_repr(std::vector<std::optional<int>>{1, std::nullopt}), "[optional(1), nullopt]"},
    };
    for (const auto& [printed, expected] : cases) {
        EXPECT_EQ(printed, expected);
    }
    const int value = 0;
    // The address differs from run to run, so only its prefix is checked.
    EXPECT_EQ(debug_repr(&value).substr(0, 2), "0x");
}

TEST(ValuePrinting, WhereValuesFirstDiffer) {
    using quarrow::test::detail::difference_note;
    // Indexes count from 0: "abc" and "abd" share 0 and 1, so they differ at 2. When one text is
    // the start of the other, the index is the shorter length. Vectors of different length add
    // their sizes, and plain numbers get no note. In the long case the difference is at index 30
    // and the excerpt holds 20 characters, 10 before the difference and 9 after it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {difference_note(std::string("abc"), "abd"), "\n  diff: index 2"},
        {difference_note(std::string("ab"), "abc"), "\n  diff: index 2"},
        {difference_note(std::vector<int>{1, 2}, std::vector<int>{1, 3}), "\n  diff: index 1"},
        {difference_note(std::vector<int>{1}, std::vector<int>{1, 2}),
         "\n  diff: index 1, sizes 1 and 2"},
        {difference_note(1, 2), ""},
        {difference_note(std::string(30, 'a') + "X" + std::string(30, 'b'),
                         std::string(30, 'a') + "Y" + std::string(30, 'b')),
         "\n  diff: index 30\n        left ...\"aaaaaaaaaaXbbbbbbbbb\"...\n"
         "       right ...\"aaaaaaaaaaYbbbbbbbbb\"..."},
    };
    for (const auto& [note, expected] : cases) {
        EXPECT_EQ(note, expected);
    }
}

// The built-in operators would convert -1 to the largest unsigned value, making -1 < 1u false and
// -1 equal to static_cast<unsigned>(-1). Both expectations below are the opposite, as the
// mathematical values require.
TEST(ValuePrinting, ComparisonsOfMixedSignednessAreByValue) {
    using quarrow::test::detail::Comparison;
    using quarrow::test::detail::comparison_holds;
    EXPECT_TRUE((comparison_holds<Comparison::Lt>(-1, 1u)));
    EXPECT_FALSE((comparison_holds<Comparison::Eq>(-1, static_cast<unsigned>(-1))));
    EXPECT_TRUE((comparison_holds<Comparison::Eq>(std::string("a"), "a")));
    // A separate array has its own address, so this passes only if the characters are compared and
    // not the pointers.
    const char left[] = "same";
    EXPECT_TRUE((comparison_holds<Comparison::Eq>(left, "same")));
    EXPECT_TRUE((comparison_holds<Comparison::Ge>(2.0, 2)));
}

}  // namespace
