// A worker whose thread lingers after its test delivered does not hold up the rest of the run.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/process.hpp"

namespace quarrow::testing {
namespace {

TEST(LingeringWorker, TheRunGoesOnWhileAnEndedTestsThreadLingers) {
    for (const char* threads : {"2", "4", "16"}) {
        ProcessOptions options;
        options.args = {"--test-threads", threads};
        options.timeout = std::chrono::milliseconds(30000);
        const ProcessResult r = run_process(QUARROW_LINGERING_FIXTURE, options);
        EXPECT_FALSE(r.timed_out) << threads << " threads";
        EXPECT_EQ(r.exit_code, 0) << threads << " threads\n" << r.out << r.err;
        EXPECT_NE(r.out.find("test result: ok. 42 passed; 0 failed"), std::string::npos)
            << threads << " threads\n"
            << r.out;
    }
}

}  // namespace
}  // namespace quarrow::testing
