/*
 * Builds one line of the run log: the result, the test name and, when a time was given, that time
 * in angle brackets.
 */
#include "run_control/run_control.hpp"

namespace quarrow::test {

std::string run_log_line(const TestDescriptor& desc, const TestVerdict& verdict,
                         const std::optional<Duration>& exec_time) {
    std::string line;
    switch (verdict.kind) {
        case TestVerdict::Kind::Ok:
            line = "ok";
            break;
        case TestVerdict::Kind::Failed:
            line = "failed";
            break;
        case TestVerdict::Kind::FailedWithMessage:
            line = "failed: " + verdict.message;
            break;
        case TestVerdict::Kind::Ignored:
            line =
                desc.ignore_message ? "ignored: " + std::string(*desc.ignore_message) : "ignored";
            break;
        case TestVerdict::Kind::TimeLimitExceeded:
            line = "failed (time limit exceeded)";
            break;
    }
    // The name follows whatever the case wrote: message `boom` in test `a::b` without a time gives
    // `failed: boom a::b`.
    line += ' ';
    line += desc.name;
    if (exec_time) {
        line += " <" + format_test_time(*exec_time) + ">";
    }
    line += '\n';
    return line;
}

}  // namespace quarrow::test
