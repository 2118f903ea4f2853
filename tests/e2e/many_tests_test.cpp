// A thousand tests on every thread, each printing and some failing: every result is reported
// exactly once, with what its test printed, and the counts add up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fault_fixture_run.hpp"
#include "fixtures/many_tests.hpp"
#include "support/golden.hpp"

namespace quarrow::testing {
namespace {

using e2e::kManyTests;
using e2e::many_end;
using e2e::many_name;
using e2e::ManyEnd;

// 1003 - 1000 = 3 tests whose names lack the prefix. The summaries must count them as filtered
// out, so a test added to the fixture has to be added to kFixtureTests too.
constexpr std::size_t kOtherTests = kFixtureTests - kManyTests;  // filtered out by "many_"

// The three numbers must add up to kManyTests; check_pretty_run asserts this before it relies on
// them.
struct Counts {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
};

// Tallies many_end over all test numbers. The switch has no default, so an end added to ManyEnd
// without a case here would be counted nowhere, and the sum would fall short of kManyTests.
Counts expected_counts() {
    Counts counts;
    for (std::size_t n = 0; n < kManyTests; ++n) {
        switch (many_end(n)) {
            case ManyEnd::Passes:
                ++counts.passed;
                break;
            case ManyEnd::Ignored:
                ++counts.ignored;
                break;
            case ManyEnd::FailsCheck:
            case ManyEnd::ReturnsStatus:
            case ManyEnd::PassesUnexpectedly:
                ++counts.failed;
                break;
        }
    }
    return counts;
}

std::size_t number_of(const std::string& name) {
    // "many_0042" gives "0042" and then 42: stoul reads base ten, so the leading zeros do not make
    // it octal. It throws when no digits follow the underscore, so callers pass names of the many_
    // form.
    return static_cast<std::size_t>(std::stoul(name.substr(name.find('_') + 1)));
}

// The captured output of test n as the failures section shows it (normalised, without the
// note), with the verdict's text for FailedWithMessage.
std::string expected_output(std::size_t n) {
    std::string text = e2e::many_printed(n);
    switch (many_end(n)) {
        case ManyEnd::FailsCheck:
            // The left value is the test's own number, so a report that ended up under another
            // test's name would not match.
            text +=
                "\nthread '" + many_name(n) +
                "' ({tid}) panicked at {location}:\nassertion `left == right` failed\n  left: " +
                std::to_string(n) + "\n right: -1\n";
            break;
        case ManyEnd::PassesUnexpectedly:
            // This text has no newline at its end, unlike the failed check's above; section() adds
            // the one that closes the line. The JSON and JUnit reports keep the verdict apart from
            // the output, so their checks use many_printed for this end instead.
            text += "note: test did not panic as expected at " + std::string(e2e::kManySourcePath) +
                    ":" + std::to_string(e2e::many_line(n)) + ":1";
            break;
        case ManyEnd::Passes:
        case ManyEnd::ReturnsStatus:
        case ManyEnd::Ignored:
            break;
    }
    return text;
}

std::string expected_word(std::size_t n) {
    switch (many_end(n)) {
        case ManyEnd::Passes:
            return "ok";
        case ManyEnd::Ignored:
            return "ignored";
        case ManyEnd::FailsCheck:
        case ManyEnd::ReturnsStatus:
        case ManyEnd::PassesUnexpectedly:
            break;
    }
    // The three failing ends leave the switch and share this word, since the result line does not
    // tell them apart.
    return "FAILED";
}

// Removes every occurrence of `piece`; returns how many there were.
std::size_t remove_all(std::string& text, const std::string& piece) {
    std::size_t count = 0;
    // After an erase the search goes on from the same position, where the following text has moved
    // up. A piece formed across the cut is not found: "ab" in "aabb" is removed once and leaves
    // "ab". The piece must not be empty, or the loop would never end.
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
        text.erase(at, piece.size());
        ++count;
    }
    return count;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
    // Counting erases what it finds, so it works on a copy and the caller's text stays whole.
    std::string copy = text;
    return remove_all(copy, piece);
}

// A section of the pretty report: output blocks in result order, then the names sorted.
std::string section(const std::string& title, const std::vector<std::string>& names) {
    std::string blocks;
    for (const std::string& name : names) {
        // The added newline leaves a blank line after a failed check's report, which already ends
        // in one, but merely ends the line of an unexpected pass's note.
        blocks += "---- " + name + " stdout ----\n" + expected_output(number_of(name)) + "\n";
    }
    // The title stands twice, over the blocks and over the names. Without names this gives
    // "\nfailures:\n\nfailures:\n", with no extra blank line for the missing blocks.
    std::string text =
        "\n" + title + ":\n" + (blocks.empty() ? "" : "\n" + blocks) + "\n" + title + ":\n";
    // The caller's order is needed for the blocks, so a copy is sorted. Text order is number order
    // here because the numbers are padded to four digits.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    for (const std::string& name : sorted) {
        text += "    " + name + "\n";
    }
    return text;
}

// Runs the thousand tests with the pretty report and checks it whole: the header, one result
// line per test in some order, then the sections (in that order) and the summary.
void check_pretty_run(const std::vector<std::string>& extra_args, bool show_output) {
    std::vector<std::string> args = extra_args;
    args.push_back("many_");
    const ProcessResult r = run_fault_fixture(args);
    // A failed ASSERT returns from this function, not from the calling test. The callers do
    // nothing after the call, so the test ends there as well.
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "");
    // Every failed check reports the fixture's own line; the first report of the process (and
    // only that one) carries the note.
    EXPECT_EQ(count_of(r.out, "panicked at tests/e2e/fixtures/fault_fixture.cpp:"), 100u);
    // Normalising replaces the source paths, so the count above has to be taken from the raw
    // output first.
    std::string out = normalize_all(r.out);
    // Which test reports first depends on the threads, so the expected text cannot place the note.
    // It is cut out wherever it stands, and the count shows that it was there once.
    EXPECT_EQ(remove_all(out, kBacktraceNote), 1u);

    const std::string header = "\nrunning " + std::to_string(kManyTests) + " tests\n";
    // The check must stop the run on a mismatch: the position below starts at the header's length,
    // and substr would throw if the output were shorter than that.
    ASSERT_EQ(out.substr(0, header.size()), header);
    std::size_t at = header.size();
    std::vector<std::string> order;
    std::vector<std::string> failed_in_order;
    std::vector<std::string> passed_in_order;
    std::set<std::string> seen;
    static const std::regex result_line(
        "test (many_[0-9]{4})( - should panic)? \\.\\.\\. (ok|FAILED|ignored)");
    // The part after the result lines begins with an empty line, so the loop stops there and does
    // not take "test result:" for a test's line. From then on `at` marks the start of the tail.
    while (at < out.size() && out.compare(at, 5, "test ") == 0) {
        const std::size_t end = out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = out.substr(at, end - at);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, result_line)) << line;
        const std::string name = match[1];
        // An insert that fails means a second line for the same name. Together with the size check
        // after the loop this shows that no result is missing or doubled.
        EXPECT_TRUE(seen.insert(name).second) << name << " reported twice";
        const std::size_t n = number_of(name);
        // The suffix is expected on the tests that pass unexpectedly and on no others, so its
        // presence is compared in both directions.
        EXPECT_EQ(match[2].matched, many_end(n) == ManyEnd::PassesUnexpectedly) << line;
        EXPECT_EQ(match[3], expected_word(n)) << name;
        // Names are kept in the order of their lines, because section() expects the output blocks
        // in that order. Ignored tests go into neither list, as they have no block.
        if (match[3] == "FAILED") {
            failed_in_order.push_back(name);
        } else if (match[3] == "ok") {
            passed_in_order.push_back(name);
        }
        at = end + 1;
    }
    EXPECT_EQ(seen.size(), kManyTests);

    const Counts counts = expected_counts();
    // Guards the expectations themselves: if an end were left uncounted, the comparisons below
    // would blame the runner for it.
    ASSERT_EQ(counts.passed + counts.failed + counts.ignored, kManyTests);
    EXPECT_EQ(passed_in_order.size(), counts.passed);
    EXPECT_EQ(failed_in_order.size(), counts.failed);
    std::string tail;
    if (show_output) {
        tail += section("successes", passed_in_order);
    }
    tail += section("failures", failed_in_order);
    tail += "\ntest result: FAILED. " + std::to_string(counts.passed) + " passed; " +
            std::to_string(counts.failed) + " failed; " + std::to_string(counts.ignored) +
            " ignored; 0 measured; " + std::to_string(kOtherTests) +
            " filtered out; finished in {time}\n\n";
    // Comparing the whole rest as one string also catches stray text between the sections or after
    // the summary.
    EXPECT_EQ(out.substr(at), tail);
}

TEST(ThousandTests, PrettyReportOnAllThreads) {
    check_pretty_run({}, false);
}

TEST(ThousandTests, PrettyReportOnSixtyFourThreadsWithShownOutput) {
    check_pretty_run({"--test-threads", "64", "--show-output"}, true);
}

// The JSON text of a string, as jq writes it.
std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                // Where char is signed, the bytes of a UTF-8 sequence are negative and would pass
                // for control characters; the cast keeps them out of this branch, and they are
                // copied unchanged.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Records are compared as text, so the members must stand in the order in which the runner writes
// them, without spaces, as jq prints them compactly.
std::string expected_result_record(std::size_t n) {
    const std::string name = json_text(many_name(n));
    std::string record = "{\"type\":\"test\",\"name\":" + name + ",\"event\":";
    switch (many_end(n)) {
        case ManyEnd::Passes:
            return record + "\"ok\"}";
        case ManyEnd::Ignored:
            return record + "\"ignored\"}";
        case ManyEnd::FailsCheck:
        case ManyEnd::ReturnsStatus:
            return record + "\"failed\",\"stdout\":" + json_text(expected_output(n)) + "}";
        case ManyEnd::PassesUnexpectedly:
            break;
    }
    // Here the verdict is a member of its own, without the "note: " prefix, and stdout holds just
    // what the test printed. That is why expected_output(n), which joins the two, does not fit.
    return record + "\"failed\",\"stdout\":" + json_text(e2e::many_printed(n)) + ",\"message\":" +
           json_text("test did not panic as expected at " + std::string(e2e::kManySourcePath) +
                     ":" + std::to_string(e2e::many_line(n)) + ":1") +
           "}";
}

// jq reads every record (failing on any line that is not JSON) and writes it again compactly,
// with thread ids, report locations and the run time normalised.
const char* const kJqNormalise = R"jq(
  def norm: gsub("' \\([0-9]+\\) panicked"; "' ({tid}) panicked")
          | gsub("panicked at [^\n]*:[0-9]+:[0-9]+:\n"; "panicked at {location}:\n");
  if has("stdout") then .stdout |= norm else . end
  | if .type == "suite" and has("exec_time") then .exec_time = "{time}" else . end
  | tojson
)jq";

TEST(ThousandTests, JsonStreamThroughJq) {
    ProcessOptions options = experimental();
    const ProcessResult r =
        run_fault_fixture({"-Zunstable-options", "--format", "json", "many_"}, options);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "");

    const std::string stream = temp_path("many.json");
    {
        std::FILE* file = std::fopen(stream.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(r.out.data(), 1, r.out.size(), file), r.out.size());
        // Closing flushes the buffered bytes, so it must come before jq opens the file.
        std::fclose(file);
    }
    ProcessOptions jq;
    // The filter ends in tojson, which yields a string; -r prints that string as it is instead of
    // quoting it a second time, which leaves one record on a line.
    jq.args = {"-r", kJqNormalise, stream};
    const ProcessResult read = run_process(QUARROW_JQ_PROGRAM, jq);
    // Removed before the exit code is asserted, so the file does not stay behind when jq rejects
    // the stream.
    std::remove(stream.c_str());
    ASSERT_EQ(read.exit_code, 0) << read.err;
    std::string records = read.out;
    // Inside a record the note is escaped, its newline being a backslash and an n. json_text gives
    // that form, and the substr drops the surrounding quotes, which are not part of the text in
    // the record.
    const std::string quoted_note = json_text(kBacktraceNote);
    EXPECT_EQ(remove_all(records, quoted_note.substr(1, quoted_note.size() - 2)), 1u);

    const std::vector<std::string> lines = lines_of(records);
    // A started and a result record for each test, ignored ones included, and the two suite
    // records around them: 2 * 1000 + 2 = 2002.
    ASSERT_EQ(lines.size(), 2 * kManyTests + 2);
    EXPECT_EQ(lines.front(), "{\"type\":\"suite\",\"event\":\"started\",\"test_count\":" +
                                 std::to_string(kManyTests) + "}");
    const Counts counts = expected_counts();
    EXPECT_EQ(lines.back(), "{\"type\":\"suite\",\"event\":\"failed\",\"passed\":" +
                                std::to_string(counts.passed) +
                                ",\"failed\":" + std::to_string(counts.failed) +
                                ",\"ignored\":" + std::to_string(counts.ignored) +
                                ",\"measured\":0,\"filtered_out\":" + std::to_string(kOtherTests) +
                                ",\"exec_time\":\"{time}\"}");

    // Each test's started record comes before its result record.
    std::multiset<std::string> started;
    // Records arrive in an order that depends on the threads, so they are compared as collections.
    // A multiset keeps duplicates, which a set would hide.
    std::multiset<std::string> results;
    std::set<std::string> running;
    static const std::regex name_member("\"name\":\"(many_[0-9]{4})\"");
    // Leaves out the first and last lines, the suite records, which have no test name to match.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(lines[i], match, name_member)) << lines[i];
        if (lines[i].find("\"event\":\"started\"") != std::string::npos) {
            started.insert(lines[i]);
            running.insert(match[1]);
        } else {
            results.insert(lines[i]);
            // The erase gives 1 while a started test still awaits its result; it gives 0 for a
            // result without a start and for a second result of the same test.
            EXPECT_EQ(running.erase(match[1]), 1u) << "result before start: " << lines[i];
        }
    }
    std::multiset<std::string> expected_started;
    std::multiset<std::string> expected_results;
    for (std::size_t n = 0; n < kManyTests; ++n) {
        expected_started.insert(
            "{\"type\":\"test\",\"event\":\"started\",\"name\":" + json_text(many_name(n)) + "}");
        expected_results.insert(expected_result_record(n));
    }
    EXPECT_EQ(started, expected_started);
    EXPECT_EQ(results, expected_results);
}

// xmllint parses the one-line document (failing on anything ill-formed) and counts its parts.
TEST(ThousandTests, JunitDocumentThroughXmllint) {
    const ProcessResult r =
        run_fault_fixture({"-Zunstable-options", "--format", "junit", "many_"}, experimental());
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "");
    // Failed checks report over several lines, yet the document has a single newline, at most one
    // of which could be raw output; line breaks inside a test's output must therefore be written
    // another way.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);

    const std::string document = temp_path("many.xml");
    {
        std::FILE* file = std::fopen(document.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(r.out.data(), 1, r.out.size(), file), r.out.size());
        std::fclose(file);
    }
    const Counts counts = expected_counts();
    // Both string() of an attribute and count() print a plain number, so one comparison serves all
    // the queries.
    const struct {
        std::string xpath;
        std::size_t value;
    } queries[] = {
        {"string(/testsuites/testsuite/@tests)", kManyTests},
        {"string(/testsuites/testsuite/@failures)", counts.failed},
        {"string(/testsuites/testsuite/@skipped)", counts.ignored},
        // Ignored tests have no testcase; every failed one keeps its output.
        {"count(//testcase)", counts.passed + counts.failed},
        {"count(//testcase[failure])", counts.failed},
        {"count(//testcase[failure][system-out])", counts.failed},
        {"count(//testcase[system-out])", counts.failed},
    };
    for (const auto& query : queries) {
        ProcessOptions xmllint;
        xmllint.args = {"--xpath", query.xpath, document};
        const ProcessResult read = run_process(QUARROW_XMLLINT_PROGRAM, xmllint);
        EXPECT_EQ(read.exit_code, 0) << query.xpath << "\n" << read.err;
        EXPECT_EQ(read.out, std::to_string(query.value) + "\n") << query.xpath;
    }
    // A failed test's output reads back whole from its CDATA sections.
    for (const std::size_t n : {3, 7, 99}) {
        ProcessOptions xmllint;
        xmllint.args = {"--xpath", "string(//testcase[@name='" + many_name(n) + "']/system-out)",
                        document};
        // Reads a single testcase by name, so a mix-up between tests shows here even where the
        // counts above are right.
        const ProcessResult read = run_process(QUARROW_XMLLINT_PROGRAM, xmllint);
        EXPECT_EQ(read.exit_code, 0) << n << "\n" << read.err;
        std::string output = normalize_all(read.out);
        // The number removed is not checked: the process's first report may belong to one of these
        // tests or to some other.
        remove_all(output, kBacktraceNote);
        const std::string expected =
            many_end(n) == ManyEnd::PassesUnexpectedly ? e2e::many_printed(n) : expected_output(n);
        // The extra newline is the one xmllint prints after the value.
        EXPECT_EQ(output, expected + "\n") << n;
    }
    // Each query starts a process that reads the document again, so it may go only after the last
    // one.
    std::remove(document.c_str());
}

}  // namespace
}  // namespace quarrow::testing
