// The verdict table and the time check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "execution/execution.hpp"

namespace quarrow::test {
namespace {

using Kind = TestVerdict::Kind;

// The test type is left at its default, and the time tests below rely on that: with it the limit
// lies at one second. The fixed 12:4 comes back in the messages that name a location.
TestDescriptor described(ShouldPanic expectation, std::string_view path = "src/t.cpp") {
    TestDescriptor desc;
    desc.name = "t";
    desc.source_path = path;
    desc.start_line = 12;
    desc.start_col = 4;
    desc.should_panic = expectation;
    return desc;
}

const ShouldPanic kNo{};
const ShouldPanic kYes{ShouldPanic::Kind::Yes, {}};
const ShouldPanic kOverflow{ShouldPanic::Kind::YesWithMessage, "overflow"};

// The text in `what` is streamed into a failing check, since the comparison alone would not tell
// which row it came from.
struct VerdictCase {
    const char* what;
    ShouldPanic expectation;
    BodyOutcome outcome;
    TestVerdict expected;
};

// A completion that carries text is judged as a failure, as the "code 3" rows show: failed under
// kNo, ok under kYes. Under kOverflow the text is searched for the substring, so "overflow!"
// passes and the division message does not, while a failure without text fails with the given type
// name in its message.
TEST(JudgeOutcome, FollowsTheExpectationTable) {
    const std::vector<VerdictCase> cases = {
        {"completes, no failure expected", kNo, BodyOutcome::completed(), TestVerdict::ok()},
        {"fails, no failure expected", kNo, BodyOutcome::failed_with_text("boom"),
         TestVerdict::failed()},
        {"failure text, no failure expected", kNo, BodyOutcome::completed_with("code 3"),
         TestVerdict::failed()},
        {"non-text failure, no failure expected", kNo, BodyOutcome::failed_with_value("int"),
         TestVerdict::failed()},
        {"fails as expected", kYes, BodyOutcome::failed_with_text("boom"), TestVerdict::ok()},
        {"failure text counts as failing", kYes, BodyOutcome::completed_with("code 3"),
         TestVerdict::ok()},
        {"non-text failure as expected", kYes, BodyOutcome::failed_with_value("int"),
         TestVerdict::ok()},
        {"completes although expected to fail", kYes, BodyOutcome::completed(),
         TestVerdict::failed_with("test did not panic as expected at src/t.cpp:12:4")},
        {"completes although a text was expected", kOverflow, BodyOutcome::completed(),
         TestVerdict::failed_with("test did not panic as expected at src/t.cpp:12:4")},
        {"message contains the text", kOverflow,
         BodyOutcome::failed_with_text("attempt to add with overflow"), TestVerdict::ok()},
        {"failure text contains the text", kOverflow, BodyOutcome::completed_with("overflow!"),
         TestVerdict::ok()},
        {"message lacks the text", kOverflow, BodyOutcome::failed_with_text("divide by \"zero\"\n"),
         TestVerdict::failed_with("panic did not contain expected string\n"
                                  "      panic message: \"divide by \\\"zero\\\"\\n\"\n"
                                  " expected substring: \"overflow\"")},
        {"payload is not a text", kOverflow, BodyOutcome::failed_with_value("my::Error"),
         TestVerdict::failed_with("expected panic with string value,\n"
                                  " found non-string value: `my::Error`\n"
                                  "     expected substring: \"overflow\"")},
    };
    for (const VerdictCase& c : cases) {
        // With both time arguments empty, the verdict rests on expectation and outcome alone.
        EXPECT_EQ(judge_outcome(described(c.expectation), c.outcome, std::nullopt, std::nullopt),
                  c.expected)
            << c.what;
    }
}

TEST(JudgeOutcome, LocationSuffixNeedsAPath) {
    EXPECT_EQ(
        judge_outcome(described(kYes, ""), BodyOutcome::completed(), std::nullopt, std::nullopt),
        TestVerdict::failed_with("test did not panic as expected"));
}

TEST(JudgeOutcome, QuotedFormEscapesBothTexts) {
    const ShouldPanic expectation{ShouldPanic::Kind::YesWithMessage, "tab\there"};
    // The length of 4 is needed: built from the pointer alone, the string would end at the zero
    // byte and hold just "a".
    const TestVerdict verdict = judge_outcome(
        described(expectation), BodyOutcome::failed_with_text(std::string("a\0b\x01", 4)),
        std::nullopt, std::nullopt);
    EXPECT_EQ(verdict.message,
              "panic did not contain expected string\n"
              "      panic message: \"a\\0b\\u{1}\"\n"
              " expected substring: \"tab\\there\"");
}

struct TimeCase {
    const char* what;
    std::int64_t millis;
    bool ensure_time;
    Kind expected;
};

// The limit itself counts as exceeded: 999 ms is Ok, 1000 ms is not. Without ensure_time even 5000
// ms stays Ok, so passing limits is not enough to make a slow test fail.
TEST(JudgeOutcome, TimeCheckAtTheDefaultIntegrationLimit) {
    const std::vector<TimeCase> cases = {
        {"999 ms passes", 999, true, Kind::Ok},
        {"1.0 s exceeds", 1000, true, Kind::TimeLimitExceeded},
        {"2 s exceeds", 2000, true, Kind::TimeLimitExceeded},
        {"without ensure_time nothing changes", 5000, false, Kind::Ok},
    };
    for (const TimeCase& c : cases) {
        TimeLimits limits;
        limits.ensure_time = c.ensure_time;
        EXPECT_EQ(judge_outcome(described(kNo), BodyOutcome::completed(),
                                Duration(std::chrono::milliseconds(c.millis)), limits)
                      .kind,
                  c.expected)
            << c.what;
    }
    // Just below one second, to the nanosecond.
    TimeLimits limits;
    // Rounded to milliseconds this time would be 1000 ms and exceed the limit, so Ok shows that
    // the full precision is compared.
    limits.ensure_time = true;
    EXPECT_EQ(
        judge_outcome(described(kNo), BodyOutcome::completed(), Duration(999'999'999), limits).kind,
        Kind::Ok);
}

TEST(JudgeOutcome, TimeChangesOnlyAProvisionalOk) {
    TimeLimits limits;
    limits.ensure_time = true;
    // Far over the one-second limit, so a verdict other than TimeLimitExceeded shows that the
    // outcome was judged first.
    const Duration long_time = std::chrono::seconds(30);
    EXPECT_EQ(judge_outcome(described(kNo), BodyOutcome::failed_with_text("x"), long_time, limits),
              TestVerdict::failed());
    EXPECT_EQ(judge_outcome(described(kYes), BodyOutcome::completed(), long_time, limits).kind,
              Kind::FailedWithMessage);
    // An expected failure is a provisional Ok, so time applies to it.
    EXPECT_EQ(
        judge_outcome(described(kYes), BodyOutcome::failed_with_text("x"), long_time, limits).kind,
        Kind::TimeLimitExceeded);
}

TEST(JudgeOutcome, LimitsFollowTheTestType) {
    TimeLimits limits;
    limits.ensure_time = true;
    TestDescriptor desc = described(kNo);
    const Duration ninety_seconds = std::chrono::seconds(90);
    // One descriptor and one set of limits serve all four calls, so the type alone picks the
    // limit. For Unit it lies at 100 ms, a tenth of the default type's.
    desc.test_type = TestType::Unit;
    EXPECT_EQ(judge_outcome(desc, BodyOutcome::completed(),
                            Duration(std::chrono::milliseconds(100)), limits)
                  .kind,
              Kind::TimeLimitExceeded);
    EXPECT_EQ(judge_outcome(desc, BodyOutcome::completed(), Duration(std::chrono::milliseconds(99)),
                            limits)
                  .kind,
              Kind::Ok);
    // Unknown has a far higher limit: 90 s stays below it and 120 s exceeds it.
    desc.test_type = TestType::Unknown;
    EXPECT_EQ(judge_outcome(desc, BodyOutcome::completed(), ninety_seconds, limits).kind, Kind::Ok);
    EXPECT_EQ(judge_outcome(desc, BodyOutcome::completed(), std::chrono::seconds(120), limits).kind,
              Kind::TimeLimitExceeded);
}

}  // namespace
}  // namespace quarrow::test
