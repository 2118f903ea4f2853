/*
 * Checks the JUnit reporter, which sends the XML declaration when a run starts and everything else
 * in one write when it finishes. Scripted runs go through play, and the document is compared with
 * expected text put together from suite_start, the testcases and kClosing. The same documents are
 * then read back by parse_xml and by xmllint, so a mistake shared by the reporter and the expected
 * text can still show up. Separate tests follow the writes one by one, make them fail, and prove
 * that the schema check can reject.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checkers/xml_checker.hpp"
#include "external_tools.hpp"
#include "report_fixtures.hpp"
#include "reports/machine_reports.hpp"

namespace quarrow::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
// The line feed here is the only one in a document; the tests rely on it being the last byte.
constexpr const char* kClosing = "<system-out/><system-err/></testsuite></testsuites>\n";

// The failure is only noted, so a partial document still reaches the caller's comparison.
std::string run_junit(const Script& script) {
    test::StringSink sink;
    auto reporter = test::make_junit_reporter(sink);
    const test::FinishOutcome outcome = play(*reporter, script);
    EXPECT_TRUE(outcome.io.ok());
    return sink.text;
}

// The arguments follow the order of the attributes: failures, tests, skipped. Being three plain
// ints, they can be swapped without a complaint from the compiler. The blank before the closing
// bracket is part of the expected bytes.
std::string suite_start(int failures, int tests, int skipped) {
    return std::string(kDeclaration) +
           R"(<testsuites><testsuite name="test" package="test" id="0" errors="0" failures=")" +
           std::to_string(failures) + R"(" tests=")" + std::to_string(tests) + R"(" skipped=")" +
           std::to_string(skipped) + R"(" >)";
}

// The document is well-formed for our own reader and for xmllint, and valid against the
// schema that CI servers check JUnit reports with.
void expect_valid_document(const std::string& doc) {
    const XmlParse parsed = parse_xml(doc);
    EXPECT_TRUE(parsed.root) << parsed.error << "\n" << doc;
    // Without a copy of the schema the path is empty and xmllint checks well-formedness only, so
    // this helper works on either kind of checkout.
    const ProcessResult lint = xmllint(doc, junit_schema_path());
    EXPECT_EQ(lint.exit_code, 0) << lint.err << "\n" << doc;
}

TEST(JunitReporter, DefaultRunWritesTheOneLineDocument) {
    Script script = default_run();
    script.exec_time = 12300us;
    EXPECT_EQ(
        run_junit(script),
        R"(<?xml version="1.0" encoding="UTF-8"?><testsuites><testsuite name="test" package="test" id="0" errors="0" failures="0" tests="3" skipped="0" ><testcase classname="integration" name="scheduler_backoff_grows_delay_with_caps" time="0"/><testcase classname="integration" name="scheduler_tests_adapts_interval_and_runtime_exposes_sync_health" time="0"/><testcase classname="integration" name="sync_status_policy_only_marks_stale_after_12_hours" time="0"/><system-out/><system-err/></testsuite></testsuites>
)");
}

// The counts are 4 failures, 8 tests and 2 skipped. Only six testcases follow, since the ignored
// tests are counted but get no element of their own.
const std::string kEveryVerdictHead =
    suite_start(4, 8, 2) +
    R"(<testcase classname="integration" name="scheduler_backoff_grows_delay_with_caps" time="0.5"/>)";

// Each line feed of the output closes the CDATA section, goes out as a character reference and
// opens a new section, so output ending in a line feed leaves an empty section at the end. The
// testcase that hit the time limit has a failure of type timeout and no system-out, although the
// JSON reporter shows output for the same test. Both tests below share this tail, so show_output
// makes no difference to that.
const std::string kEveryVerdictTail =
    R"(<testcase classname="integration" name="fails_plainly" time="1.5"><failure type="assert"/>)"
    R"(<system-out><![CDATA[thread 'fails_plainly' panicked]]>&#xA;<![CDATA[assertion]]>&#xA;<![CDATA[]]></system-out></testcase>)"
    R"(<testcase classname="integration" name="fails_with_message" time="2">)"
    R"(<failure message="test did not panic as expected at x.cpp:1:2" type="assert"/>)"
    R"(<system-out><![CDATA[partial]]></system-out></testcase>)"
    R"(<testcase classname="integration" name="fails_with_message_quietly" time="0"><failure message="boom" type="assert"/></testcase>)"
    R"(<testcase classname="integration" name="runs_too_long" time="61"><failure type="timeout"/></testcase>)" +
    std::string(kClosing);

TEST(JunitReporter, EveryVerdictWithoutShowOutputKeepsOnlyFailureOutput) {
    const std::string doc = run_junit(every_verdict());
    EXPECT_EQ(doc, kEveryVerdictHead +
                       R"(<testcase classname="integration" name="passes_noisily" time="0.25"/>)" +
                       kEveryVerdictTail);
    expect_valid_document(doc);
}

TEST(JunitReporter, EveryVerdictWithShowOutputKeepsPassingOutputToo) {
    Script script = every_verdict();
    script.show_output = true;
    const std::string doc = run_junit(script);
    EXPECT_EQ(doc, kEveryVerdictHead +
                       R"(<testcase classname="integration" name="passes_noisily" time="0.25">)"
                       R"(<system-out><![CDATA[hello]]>&#xA;<![CDATA[]]></system-out></testcase>)" +
                       kEveryVerdictTail);
    expect_valid_document(doc);
}

TEST(JunitReporter, EmptySelectionHasNoTestcase) {
    Script script;
    script.filtered_out = 3;
    const std::string doc = run_junit(script);
    // The three filtered tests leave no trace: they are not in the tests count, and no attribute
    // mentions them.
    EXPECT_EQ(doc, suite_start(0, 0, 0) + kClosing);
    expect_valid_document(doc);
}

TEST(JunitReporter, ClassNamesFollowTheTestType) {
    Script script;
    script.results = {
        {named("policy::tests::stale", TestType::Unit), TestVerdict::ok(), std::nullopt, ""},
        {named("stale", TestType::Unit), TestVerdict::ok(), std::nullopt, ""},
        {named("src/lib.rs - Policy (line 3)", TestType::Doc), TestVerdict::ok(), std::nullopt, ""},
        {named("odd doc", TestType::Doc), TestVerdict::ok(), std::nullopt, ""},
        {named("mystery", TestType::Unknown), TestVerdict::ok(), std::nullopt, ""},
    };
    const std::string doc = run_junit(script);
    // A unit test without a module part falls back to the class scheduler_tests, and a doc test
    // without the separator to doc. The third line needs its own raw string delimiter, because the
    // text itself contains a closing parenthesis followed by a quote.
    EXPECT_EQ(doc, suite_start(0, 5, 0) +
                       R"(<testcase classname="policy::tests" name="stale" time="0"/>)"
                       R"(<testcase classname="scheduler_tests" name="stale" time="0"/>)"
                       R"x(<testcase classname="src/lib.rs" name="Policy (line 3)" time="0"/>)x"
                       R"(<testcase classname="doc" name="odd doc" time="0"/>)"
                       R"(<testcase classname="unknown" name="mystery" time="0"/>)" +
                       kClosing);
    expect_valid_document(doc);
}

// Markup characters in names and messages, and escape bytes, ill-formed UTF-8 and markup in the
// output, leave a document that reads back to the same texts.
TEST(JunitReporter, HostileNamesMessagesAndOutputStayWellFormed) {
    const std::string name = "say \"a<b\" & 'c' >";
    // Brings together what could break a CDATA section or the document: escape bytes, two
    // ill-formed bytes, the section's own end mark, a CR LF and the start of another section.
    const std::string output = "\x1b[31mred\x1b[0m\n\xff\xc3(]]><?xml\r\n<![CDATA[\n\x01";
    Script script;
    script.results = {
        {named(name), TestVerdict::failed_with("expected \"<x>\" &\nfound \x1b"), 3ms, output},
        {named("quiet & <ok>"), TestVerdict::ok(), 1us, output},
        {named("plain \"fail\""), TestVerdict::failed(), std::nullopt, output},
    };
    script.show_output = true;
    const std::string doc = run_junit(script);
    // Line feeds from the output and the message must all be written as references, which leaves
    // just the final one.
    EXPECT_EQ(doc.find('\n'), doc.size() - 1);
    expect_valid_document(doc);

    const XmlParse parsed = parse_xml(doc);
    ASSERT_TRUE(parsed.root) << parsed.error;
    ASSERT_EQ(parsed.root->children.size(), 1u);
    const XmlElement& suite = parsed.root->children[0];
    ASSERT_EQ(suite.children.size(), 5u);  // three testcases, system-out, system-err
    const std::string expected_output =
        "\\u{1b}[31mred\\u{1b}[0m\n\xef\xbf\xbd\xef\xbf\xbd(]]><?xml\n\n<![CDATA[\n\\u{1}";
    const char* const names[] = {"say \"a<b\" & 'c' >", "quiet & <ok>", "plain \"fail\""};
    for (std::size_t i = 0; i < 3; ++i) {
        const XmlElement& testcase = suite.children[i];
        // A missing attribute gives an empty optional, which is unequal to any string, so absence
        // fails the check too.
        EXPECT_EQ(testcase.attribute("classname"), "integration");
        EXPECT_EQ(testcase.attribute("name"), names[i]);
        ASSERT_FALSE(testcase.children.empty());
        // The output is the last child in each case: after the failure element in the two failed
        // testcases, and alone in the passing one.
        EXPECT_EQ(testcase.children.back().name, "system-out");
        EXPECT_EQ(testcase.children.back().text, expected_output);
    }
    // A literal line feed in an attribute would be read back as a blank. Getting the line feed
    // back shows that it was written as a reference.
    EXPECT_EQ(suite.children[0].children[0].attribute("message"),
              "expected \"<x>\" &\nfound \\u{1b}");
}

TEST(JunitReporter, DeclarationGoesOutAtStartAndTheRestInOneWriteAtFinish) {
    RecordingSink sink;
    auto reporter = test::make_junit_reporter(sink);
    ASSERT_TRUE(reporter->discovery_start().ok());
    ASSERT_TRUE(reporter->test_discovered(backoff_test(), "test").ok());
    ASSERT_TRUE(reporter->discovery_finish({1, 0, 0}).ok());
    // Listing tests writes nothing at all, not even the declaration.
    EXPECT_TRUE(sink.writes.empty());

    RunState state;
    state.total = 1;
    ASSERT_TRUE(reporter->run_start(1, 7).ok());
    ASSERT_EQ(sink.writes, std::vector<std::string>{kDeclaration});
    ASSERT_TRUE(reporter->test_start(backoff_test()).ok());
    ASSERT_TRUE(reporter->test_timeout(backoff_test()).ok());
    ASSERT_TRUE(
        reporter->test_result(backoff_test(), TestVerdict::failed(), 1s, "out", state).ok());
    // The start, the timeout and the result have added no write: results are held in the reporter
    // until run_finish.
    EXPECT_EQ(sink.writes.size(), 1u);
    state.failed = 1;
    const test::FinishOutcome outcome = reporter->run_finish(state);
    EXPECT_TRUE(outcome.io.ok());
    EXPECT_FALSE(outcome.success);
    ASSERT_EQ(sink.writes.size(), 2u);
    EXPECT_EQ(
        sink.writes[1],
        R"(<testsuites><testsuite name="test" package="test" id="0" errors="0" failures="1" tests="1" skipped="0" >)"
        R"(<testcase classname="integration" name="scheduler_backoff_grows_delay_with_caps" time="1"><failure type="assert"/>)"
        R"(<system-out><![CDATA[out]]></system-out></testcase>)" +
            std::string(kClosing));

    // The stored results went with the document.
    state = RunState{};
    // Reuses the reporter for an empty run. A testcase kept from the first run would turn up in
    // the last write.
    ASSERT_TRUE(reporter->run_start(0, std::nullopt).ok());
    const test::FinishOutcome second = reporter->run_finish(state);
    EXPECT_TRUE(second.success);
    EXPECT_EQ(sink.writes.back().find("<testcase"), std::string::npos);
}

TEST(JunitReporter, FailedWriteLeavesOnlyWhatWentOutBefore) {
    {
        FailingSink sink(0);
        auto reporter = test::make_junit_reporter(sink);
        const test::FinishOutcome outcome = play(*reporter, default_run());
        ASSERT_FALSE(outcome.io.ok());
        EXPECT_EQ(outcome.io.error().code, EPIPE);
        EXPECT_EQ(sink.text, "");
    }
    // One write succeeds, so the declaration gets out and the document at the finish does not. The
    // outcome still says success, because that flag speaks of the tests and the error of the
    // writing.
    FailingSink sink(1);
    auto reporter = test::make_junit_reporter(sink);
    const test::FinishOutcome outcome = play(*reporter, default_run());
    ASSERT_FALSE(outcome.io.ok());
    EXPECT_EQ(outcome.io.error().code, EPIPE);
    EXPECT_TRUE(outcome.success);
    EXPECT_EQ(sink.text, kDeclaration);
}

// The schema check is not vacuous: it rejects a document without a required attribute, and
// a name that went in unchanged would not even be well-formed.
TEST(JunitReporter, SchemaCheckRejectsWhatCiServersReject) {
    // Needed because an empty path would make xmllint skip validation, accept the shortened
    // document and fail the test for the wrong reason.
    if (junit_schema_path().empty()) {
        GTEST_SKIP() << "no copy of the JUnit schema beside the checkout";
    }
    std::string doc = run_junit(default_run());
    // The leading blank goes with the attribute, so what remains is still well-formed and only the
    // schema can object to it.
    const std::string failures = R"( failures="0")";
    doc.erase(doc.find(failures), failures.size());
    EXPECT_NE(xmllint(doc, junit_schema_path()).exit_code, 0);
    // No schema is passed here: the bare quote inside the name must already fail as XML.
    EXPECT_NE(
        xmllint(
            R"(<testsuites><testsuite name="a"b" tests="0" failures="0" errors="0"/></testsuites>)")
            .exit_code,
        0);
}

}  // namespace
}  // namespace quarrow::testing
