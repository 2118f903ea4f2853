// The readers that the report tests and fuzz targets rely on must reject what a conforming
// JSON or XML processor rejects, or the checks built on them would pass vacuously.
#include <gtest/gtest.h>

#include <string>

#include "checkers/json_checker.hpp"
#include "checkers/xml_checker.hpp"

namespace quarrow::testing {
namespace {

// Feeds literal documents to parse_json and parse_xml. For each reader one document must be
// accepted, with its decoded values compared, and a list of broken ones must yield nothing: an
// empty optional from parse_json, an empty root from parse_xml. The tests share no state, and a
// document that wrongly gets through is printed by the failing check.
TEST(JsonChecker, AcceptsValidDocumentsAndDecodesStrings) {
    const std::optional<JsonValue> v = parse_json(
        "{ \"a\": \"x\\\"\\\\\\/\\b\\f\\n\\r\\t\\u001b\\u00e9\\ud83d\\ude00\", "
        "\"n\": -0.5e+3, \"t\": true, \"z\": null, \"l\": [1, {}] }\n");
    ASSERT_TRUE(v);
    ASSERT_NE(v->find("a"), nullptr);
    EXPECT_EQ(v->find("a")->text, "x\"\\/\b\f\n\r\t\x1b\xc3\xa9\xf0\x9f\x98\x80");
    // A number keeps its source spelling in text, so this compares characters and not the value
    // -500.
    EXPECT_EQ(v->find("n")->text, "-0.5e+3");
    EXPECT_EQ(v->find("t")->text, "true");
    EXPECT_EQ(v->find("l")->items.size(), 2u);
}

TEST(JsonChecker, RejectsInvalidDocuments) {
    const char* const rejected[] = {
        "",
        "{",
        "{ \"a\": 1, }",
        "{ \"a\" 1 }",
        "{ a: 1 }",
        "\"raw\x01control\"",
        "\"raw\ttab\"",
        "\"bad \\x escape\"",
        "\"\\u12\"",
        "\"\\ud800\"",
        "\"\\udc00\"",
        "\"\xff\"",
        "\"\xc0\xaf\"",
        "\"\xed\xa0\x80\"",
        "01",
        "1.",
        ".5",
        "+1",
        "1e",
        "{} {}",
        "tru",
    };
    for (const char* doc : rejected) {
        EXPECT_FALSE(parse_json(doc)) << doc;
    }
}

TEST(XmlChecker, AcceptsTheSubsetAndDecodesValues) {
    const XmlParse p = parse_xml(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"x&amp;&lt;&quot;&#xA;&#65;\tb\" "
        "b='1'><c/><![CDATA[<&]]>&gt;\r\nz</r>\n");
    ASSERT_TRUE(p.root) << p.error;
    EXPECT_EQ(p.root->name, "r");
    // A line feed written as &#xA; survives, while the literal tab becomes a space under XML's
    // attribute-value normalization.
    EXPECT_EQ(p.root->attribute("a"), "x&<\"\nA b");
    EXPECT_EQ(p.root->text, "<&>\nz");
    ASSERT_EQ(p.root->children.size(), 1u);
    EXPECT_EQ(p.root->children[0].name, "c");
}

TEST(XmlChecker, RejectsIllFormedDocuments) {
    // XML 1.0 forbids U+001B and U+0000 even as character references, and EF BF BE is well-formed
    // UTF-8 for the forbidden U+FFFE.
    const char* const rejected[] = {
        "",
        "<r>",
        "<r></s>",
        "<r a=\"1\" a=\"2\"/>",
        "<r a=\"<\"/>",
        "<r a=\"&\"/>",
        "<r a=1/>",
        "<r a=\"1\"b=\"2\"/>",
        "<r>&unknown;</r>",
        "<r>&#x1b;</r>",
        "<r>&#0;</r>",
        "<r>a & b</r>",
        "<r>a < b</r>",
        "<r>]]></r>",
        "<r><![CDATA[open</r>",
        "<r>\x1b</r>",
        "<r>\xff</r>",
        "<r>\xef\xbf\xbe</r>",
        "<r><?pi x?></r>",
        "<r/><r/>",
        "text<r/>",
        "<?xml version=\"1.1\"?><r/>",
        "<?xml encoding=\"UTF-8\"?><r/>",
    };
    for (const char* doc : rejected) {
        EXPECT_FALSE(parse_xml(doc).root) << doc;
    }
}

}  // namespace
}  // namespace quarrow::testing
