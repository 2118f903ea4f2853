// QUARROW_TEST_TIMEOUT: a test still running at the limit fails with its output so far, the run
// stops there as under fail-fast, and the report is finished.
#include <gtest/gtest.h>

#include "fixture_checks.hpp"

namespace quarrow::testing {
namespace {

// The 1 s comes from QUARROW_TEST_TIMEOUT=1, which each test here sets; the two must change
// together.
const std::string kLimitMessage = "test exceeded the hard time limit of 1 s";
// Ends without a line feed, so in the plain report the note follows on the same line, as
// "hang_alone partialnote: test exceeded".
const std::string kHangAloneOutput = "hang_alone line\nhang_alone partial";
const std::string kHangSharedOutput = "hang_shared child line\nhang_shared line\n";

// One thread: the hung test is the last one reported, and the test after it never starts.
TEST(HardTimeLimit, OneThreadStopsAtTheHungTestWithItsOutput) {
    const ProcessResult r = run_integrity_fixture(
        {"--test-threads", "1", "a_passes", "b_fails", "hang_alone", "zz_last"},
        {{"QUARROW_TEST_TIMEOUT", "1"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "");
    // Four tests are announced but three get a result, 1 passed and 2 failed; the missing one is
    // zz_last. The 2 filtered out are the rest of the fixture's six tests.
    EXPECT_EQ(normalize_report(r.out),
              "\nrunning 4 tests\ntest a_passes_with_output ... ok\ntest b_fails_with_output ... "
              "FAILED\ntest hang_alone ... FAILED\n\nfailures:\n\n---- b_fails_with_output stdout "
              "----\n" +
                  kFailedCheckOutput + "\n---- hang_alone stdout ----\n" + kHangAloneOutput +
                  "note: " + kLimitMessage +
                  "\n\nfailures:\n    b_fails_with_output\n    hang_alone\n\ntest result: FAILED. "
                  "1 passed; 2 failed; 0 ignored; 0 measured; 2 filtered out; finished in "
                  "{time}\n\n");
}

// With two threads both tests start at once, so both started records come ahead of the results.
// The limit message goes into a field of its own here and is not appended to the captured output.
TEST(HardTimeLimit, ManyThreadsFinishTheJsonStream) {
    const ProcessResult r = run_integrity_fixture({"--test-threads", "2", "a_passes", "hang_shared",
                                                   "-Zunstable-options", "--format", "json"},
                                                  {{"QUARROW_TEST_TIMEOUT", "1"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(
        normalize_report(r.out),
        "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 2 }\n"
        "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"a_passes_with_output\" }\n"
        "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"hang_shared\" }\n"
        "{ \"type\": \"test\", \"name\": \"a_passes_with_output\", \"event\": \"ok\" }\n"
        "{ \"type\": \"test\", \"name\": \"hang_shared\", \"event\": \"failed\", \"stdout\": "
        "\"" +
            json_text(kHangSharedOutput) + "\", \"message\": \"" + kLimitMessage +
            "\" }\n"
            "{ \"type\": \"suite\", \"event\": \"failed\", \"passed\": 1, \"failed\": 1, "
            "\"ignored\": 0, \"measured\": 0, \"filtered_out\": 4, \"exec_time\": {time} }\n");
    // Takes the raw output, because normalize_report puts {time} where the number was and jq could
    // not read that. The last record must be the suite's, so the stream is closed although a test
    // hung.
    expect_json_stream_with_suite_record(r.out);
}

// The tests that end before the limit are reported; the hung one comes last.
TEST(HardTimeLimit, ManyThreadsCompleteTheJunitDocument) {
    // One thread is held by hang_alone while the other goes through a_passes_with_output and
    // zz_last, so zz_last passes here although it gets no result with one thread.
    const ProcessResult r =
        run_integrity_fixture({"--test-threads", "2", "a_passes", "hang_alone", "zz_last",
                               "-Zunstable-options", "--format", "junit"},
                              {{"QUARROW_TEST_TIMEOUT", "1"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.err, "");
    // Compared without normalizing, as the expected document has time="0" for each testcase.
    EXPECT_EQ(r.out,
              junit_document("failures=\"1\" tests=\"3\" skipped=\"0\"",
                             junit_passed("a_passes_with_output") + junit_passed("zz_last") +
                                 junit_failed_with("hang_alone", kLimitMessage, kHangAloneOutput)));
    expect_well_formed_xml(r.out);
}

}  // namespace
}  // namespace quarrow::testing
