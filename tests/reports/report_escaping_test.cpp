#include <gtest/gtest.h>

#include <string>

#include "checkers/json_checker.hpp"
#include "checkers/xml_checker.hpp"
#include "reports/machine_reports.hpp"

namespace quarrow::testing {
namespace {

using test::cdata_wrap;
using test::json_escape;
using test::xml_attribute_escape;

struct EscapeCase {
    std::string input;
    std::string expected;
};

TEST(JsonEscape, ReplacesExactlyTheBytesThatNeedIt) {
    const EscapeCase cases[] = {
        {"say \"hi\"", "say \\\"hi\\\""},
        {"a\\b", "a\\\\b"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {std::string("\0\x01\x07\x0b\x0e\x1b\x1f", 7),
         "\\u0000\\u0001\\u0007\\u000b\\u000e\\u001b\\u001f"},
        {"\x7f", "\\u007f"},
        {"a/b", "a/b"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
        // Bytes from 0x80 up are copied whatever they are: decoding is the caller's business.
        {"\x80\xff", "\x80\xff"},
        {"", ""},
        {" ~", " ~"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(json_escape(input), expected) << input;
    }
}

// Every ASCII byte, escaped, reads back as itself in a JSON string.
TEST(JsonEscape, EveryAsciiByteRoundTripsThroughAJsonString) {
    for (int b = 0; b < 0x80; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::optional<JsonValue> v = parse_json("\"" + json_escape(byte) + "\"");
        ASSERT_TRUE(v) << "byte " << b;
        EXPECT_EQ(v->text, byte) << "byte " << b;
    }
}

TEST(CdataWrap, SplitsLineFeedsAndMarkupOpenersIntoSections) {
    const EscapeCase cases[] = {
        {"a\nb", "<![CDATA[a]]>&#xA;<![CDATA[b]]>"},
        {"x\n", "<![CDATA[x]]>&#xA;<![CDATA[]]>"},
        {"\n\nx", "<![CDATA[]]>&#xA;&#xA;<![CDATA[x]]>"},
        {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
        {"<?x", "<![CDATA[<]]><![CDATA[?x]]>"},
        {"", "<![CDATA[]]>"},
        {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
        {"a\r\nb", "<![CDATA[a\r]]>&#xA;<![CDATA[b]]>"},
        {"]]]>", "<![CDATA[]]]]]><![CDATA[>]]>"},
        {"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
        {"]]>\n<?", "<![CDATA[]]]]><![CDATA[>]]>&#xA;<![CDATA[<]]><![CDATA[?]]>"},
        // Markup of the output's own stays text: an opener before a line feed is kept.
        {"<![CDATA[\n", "<![CDATA[<![CDATA[]]>&#xA;<![CDATA[]]>"},
        {"<![CDATA[]]>", "<![CDATA[<![CDATA[]]]]><![CDATA[>]]>"},
        // Characters XML forbids everywhere are written visibly; DEL and C1 are allowed.
        {"\x1b[31mred\x1b[0m", "<![CDATA[\\u{1b}[31mred\\u{1b}[0m]]>"},
        {std::string("\0\x01\x0b\x0c\x1f", 5), "<![CDATA[\\u{0}\\u{1}\\u{b}\\u{c}\\u{1f}]]>"},
        {"\t\x7f\xc2\x85", "<![CDATA[\t\x7f\xc2\x85]]>"},
        {"\xef\xbf\xbe\xef\xbf\xbf\xef\xbf\xbd", "<![CDATA[\\u{fffe}\\u{ffff}\xef\xbf\xbd]]>"},
        // Ill-formed UTF-8: one U+FFFD per maximal ill-formed subsequence.
        {"a\xff"
         "b\xe2\x82"
         "c\xf0\x9f\x98",
         "<![CDATA[a\xef\xbf\xbd"
         "b\xef\xbf\xbd"
         "c\xef\xbf\xbd]]>"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(cdata_wrap(input), expected) << input;
    }
}

// What an XML processor reads back from the wrapped text: the decoded output with the
// forbidden characters in their visible form. A carriage return stays inside its section, where
// XML's line-end rule reads it as a line feed of its own.
TEST(CdataWrap, ReadsBackAsTheOutputInsideAnElement) {
    const EscapeCase cases[] = {
        {"plain", "plain"},
        {"a\nb\n\n\nc\n", "a\nb\n\n\nc\n"},
        {"\n]]>\n<?xml?>\n", "\n]]>\n<?xml?>\n"},
        {"<![CDATA[\n]]>\n<![CDATA[]]>", "<![CDATA[\n]]>\n<![CDATA[]]>"},
        {"x<![CDATA[\ny", "x<![CDATA[\ny"},
        {"&amp; <b>", "&amp; <b>"},
        {std::string("\x1b\0z", 3), "\\u{1b}\\u{0}z"},
        {"\xc3(", "\xef\xbf\xbd("},
        {"a\r\nb\rc", "a\n\nb\nc"},
    };
    for (const auto& [input, expected] : cases) {
        const XmlParse p = parse_xml("<system-out>" + cdata_wrap(input) + "</system-out>");
        ASSERT_TRUE(p.root) << input << ": " << p.error;
        EXPECT_EQ(p.root->text, expected) << input;
    }
}

TEST(XmlAttributeEscape, WritesMarkupAndWhiteSpaceAsReferences) {
    const EscapeCase cases[] = {
        {"scheduler_backoff_grows_delay_with_caps", "scheduler_backoff_grows_delay_with_caps"},
        {"say \"a<b&c\"", "say &quot;a&lt;b&amp;c&quot;"},
        {"'>", "'>"},
        {"a\nb\tc\rd", "a&#xA;b&#x9;c&#xD;d"},
        {"\x1b!", "\\u{1b}!"},
        {"\xef\xbf\xbf", "\\u{ffff}"},
        {"\xc3", "\xef\xbf\xbd"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(xml_attribute_escape(input), expected) << input;
    }
}

TEST(XmlAttributeEscape, ReadsBackAsTheTextItself) {
    const std::string inputs[] = {"a \"b\" <c> & 'd'", "line\nline\ttab\r\n", "&amp;&#xA;"};
    for (const std::string& input : inputs) {
        const XmlParse p = parse_xml("<t v=\"" + xml_attribute_escape(input) + "\"/>");
        ASSERT_TRUE(p.root) << input << ": " << p.error;
        EXPECT_EQ(p.root->attribute("v"), input);
    }
}

}  // namespace
}  // namespace quarrow::testing
