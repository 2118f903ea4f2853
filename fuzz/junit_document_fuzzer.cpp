// Oracle: for any test names, failure messages and captured output, the JUnit document is one
// line of well-formed XML (for our reader and, when built with it, libxml2), and reading it back
// gives the names, messages, output and times that went in.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "checkers/xml_checker.hpp"
#include "internal/duration_format.hpp"
#include "reference_text.hpp"
#include "reports/machine_reports.hpp"

#ifdef QUARROW_FUZZ_WITH_LIBXML2
#include <libxml/parser.h>
#endif

namespace {

using quarrow::fuzzing::xml_visible;
using quarrow::test::Duration;
using quarrow::test::TestVerdict;
using quarrow::testing::parse_xml;
using quarrow::testing::XmlElement;

// Ends the process on a failed check, so the fuzzer keeps the input that caused it.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// What a reader gets from a CDATA section: XML reads every carriage return as a line feed.
std::string read_back_output(std::string_view raw) {
    std::string text = xml_visible(raw);
    for (char& c : text) {
        if (c == '\r') {
            c = '\n';
        }
    }
    return text;
}

// Gives a second opinion that does not depend on the project's own XML reader. Without the macro
// the body is empty, which is why the parameter may go unused.
void require_well_formed_elsewhere([[maybe_unused]] const std::string& doc) {
#ifdef QUARROW_FUZZ_WITH_LIBXML2
    // Recovery mode is not requested, so a document that is not well formed gives null. The flags
    // forbid network access, silence diagnostics and lift the parser's built-in size limits, which
    // long output could otherwise hit.
    xmlDocPtr parsed =
        xmlReadMemory(doc.data(), static_cast<int>(doc.size()), "report.xml", nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    require(parsed != nullptr);
    xmlFreeDoc(parsed);
#endif
}

// One generated test, kept after reporting so that the parsed document can be compared with what
// went in. The captured output is owned here, but the descriptor's name refers to text stored
// elsewhere.
struct Case {
    quarrow::test::TestDescriptor desc;
    TestVerdict verdict;
    Duration duration{0};
    std::string output;
};

// Compares one parsed element with the case it came from. Children are expected in a fixed order,
// a failure first and then system-out, with `next` counting those already matched. Callers must
// leave out ignored cases, since every verdict other than Ok is expected to have a failure child
// here.
void check_testcase(const XmlElement& element, const Case& c, bool show_output) {
    const quarrow::test::JunitNames names =
        quarrow::test::junit_names(c.desc.name, c.desc.test_type);
    require(element.name == "testcase");
    require(element.attribute("classname") == xml_visible(names.classname));
    require(element.attribute("name") == xml_visible(names.name));
    const std::optional<std::string> time = element.attribute("time");
    // strtod also accepts signs, exponents and "inf", so the characters are restricted to digits
    // and points before the conversion.
    require(time.has_value() && time->find_first_not_of("0123456789.") == std::string::npos);
    // The comparison is exact: the printed decimals must parse back to the very same double.
    require(std::strtod(time->c_str(), nullptr) == quarrow::test::to_seconds(c.duration));

    std::size_t next = 0;
    const auto& children = element.children;
    if (c.verdict.kind != TestVerdict::Kind::Ok) {
        require(!children.empty() && children[0].name == "failure");
        const bool timeout = c.verdict.kind == TestVerdict::Kind::TimeLimitExceeded;
        require(children[0].attribute("type") == (timeout ? "timeout" : "assert"));
        if (c.verdict.kind == TestVerdict::Kind::FailedWithMessage) {
            require(children[0].attribute("message") == xml_visible(c.verdict.message));
        } else {
            // A plain failure or a timeout carries no message, and the attribute must then be
            // absent, not merely empty.
            require(!children[0].attribute("message"));
        }
        next = 1;
    }
    // Failures show their output whatever the setting, passing tests only with show_output, and
    // timeouts not at all. A passing case with output "x" and show_output false must therefore
    // have no children.
    const bool has_output =
        !c.output.empty() && (c.verdict.kind == TestVerdict::Kind::Failed ||
                              c.verdict.kind == TestVerdict::Kind::FailedWithMessage ||
                              (c.verdict.kind == TestVerdict::Kind::Ok && show_output));
    if (has_output) {
        require(children.size() == next + 1 && children[next].name == "system-out");
        require(children[next].text == read_back_output(c.output));
    } else {
        require(children.size() == next);
    }
}

}  // namespace

// Reports two generated cases, then parses the document and checks the suite totals, each testcase
// and the closing elements against the inputs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const bool show_output = provider.ConsumeBool();
    std::vector<std::string> texts;  // owns what the descriptors point at
    // Two names are pushed, so the reserved room rules out reallocation. Growing the vector would
    // move the strings, and a short string keeps its characters inside the object, leaving an
    // earlier descriptor pointing at freed storage.
    texts.reserve(4);
    std::vector<Case> cases(2);
    for (Case& c : cases) {
        c.desc.test_type =
            static_cast<quarrow::test::TestType>(provider.ConsumeIntegralInRange(0, 3));
        texts.push_back(provider.ConsumeRandomLengthString(48));
        c.desc.name = texts.back();
        switch (provider.ConsumeIntegralInRange(0, 4)) {
            case 0:
                c.verdict = TestVerdict::ok();
                break;
            case 1:
                c.verdict = TestVerdict::failed();
                break;
            case 2:
                c.verdict = TestVerdict::failed_with(provider.ConsumeRandomLengthString(48));
                break;
            case 3:
                c.verdict = TestVerdict::ignored();
                break;
            default:
                c.verdict = TestVerdict::time_limit_exceeded();
                break;
        }
        // The range reaches the largest count, so it includes durations too long for a double to
        // hold every unit exactly.
        c.duration = Duration(provider.ConsumeIntegralInRange<std::int64_t>(0, INT64_MAX));
        c.output = provider.ConsumeRandomLengthString(256);
    }

    quarrow::test::StringSink sink;
    auto reporter = quarrow::test::make_junit_reporter(sink);
    quarrow::test::RunState state;
    state.total = cases.size();
    state.show_output = show_output;
    require(reporter->run_start(cases.size(), std::nullopt).ok());
    for (const Case& c : cases) {
        require(reporter->test_result(c.desc, c.verdict, c.duration, c.output, state).ok());
        state.passed += c.verdict.kind == TestVerdict::Kind::Ok;
        state.ignored += c.verdict.kind == TestVerdict::Kind::Ignored;
    }
    // Timeouts count as failures because only passed and ignored cases are subtracted: one pass
    // and one timeout give 2 - 1 - 0 = 1. The total must be set before run_finish receives the
    // state.
    state.failed = state.total - state.passed - state.ignored;
    require(reporter->run_finish(state).io.ok());

    const std::string& doc = sink.text;
    require(!doc.empty() && doc.find('\n') == doc.size() - 1);
    require_well_formed_elsewhere(doc);
    const quarrow::testing::XmlParse parsed = parse_xml(doc);
    require(parsed.root.has_value() && parsed.root->name == "testsuites");
    require(parsed.root->children.size() == 1);
    const XmlElement& suite = parsed.root->children[0];
    require(suite.attribute("failures") == std::to_string(state.failed));
    require(suite.attribute("tests") == std::to_string(state.total));
    require(suite.attribute("skipped") == std::to_string(state.ignored));
    std::size_t index = 0;
    for (const Case& c : cases) {
        // Ignored cases get no testcase element, so the index moves only for the others: if the
        // first case is ignored, the second must be child 0.
        if (c.verdict.kind == TestVerdict::Kind::Ignored) {
            continue;
        }
        require(index < suite.children.size());
        check_testcase(suite.children[index++], c, show_output);
    }
    // Exactly two elements follow the testcases, so two reported cases mean four children.
    // Checking the count first keeps the two accesses below in range.
    require(suite.children.size() == index + 2);
    require(suite.children[index].name == "system-out" &&
            suite.children[index + 1].name == "system-err");

    // The wrapped output alone, inside any element, reads back the same way.
    const std::string wrapped =
        "<system-out>" + quarrow::test::cdata_wrap(cases[0].output) + "</system-out>";
    // Output containing "]]>" would close a plain CDATA section early; parsing the wrapped text by
    // itself tests that case even when the verdict kept the output out of the report.
    const quarrow::testing::XmlParse alone = parse_xml(wrapped);
    require(alone.root.has_value() && alone.root->text == read_back_output(cases[0].output));
    require_well_formed_elsewhere(wrapped);
    return 0;
}
