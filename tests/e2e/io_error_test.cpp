// Standard output or the run log that cannot be written: every report format and the listing end
// with the one error line on standard error and status 101, never by SIGPIPE, and the run log
// fails at the point where its first line is due.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_fixture_run.hpp"
#include "support/golden.hpp"

namespace quarrow::testing {
namespace {

const std::string kErrorLine = "error: io error when listing tests: ";
const std::string kBrokenPipe = "Broken pipe (os error 32)";
const std::string kNoSpace = "No space left on device (os error 28)";
const std::string kNoSuchFile = "No such file or directory (os error 2)";
const std::string kLogWarning = "warning: `--logfile` is deprecated";

struct OutputKind {
    std::string name;
    std::vector<std::string> args;
};

// Every way the runner writes standard output, over ten printing, partly failing tests.
const std::vector<OutputKind>& output_kinds() {
    static const std::vector<OutputKind> kinds = {
        {"pretty listing", {"--list"}},
        {"terse listing", {"--list", "--format", "terse"}},
        {"json listing", {"-Zunstable-options", "--list", "--format", "json"}},
        {"junit listing", {"-Zunstable-options", "--list", "--format", "junit"}},
        {"pretty run, one thread", {"--test-threads", "1"}},
        {"pretty run, all threads", {}},
        {"terse run", {"--format", "terse"}},
        {"json run", {"-Zunstable-options", "--format", "json"}},
        {"junit run", {"-Zunstable-options", "--format", "junit"}},
        {"run without capture", {"--no-capture"}},
    };
    return kinds;
}

TEST(StandardOutputFails, EveryFormatEndsWithTheErrorLine) {
    struct Sink {
        std::string name;
        ProcessOptions options;
        std::string error;
    };
    std::vector<Sink> sinks(2, Sink{"", experimental(), ""});
    sinks[0].name = "pipe whose reader has gone";
    sinks[0].options.stdout_reader_closed = true;
    sinks[0].error = kBrokenPipe;
    sinks[1].name = "/dev/full";
    sinks[1].options.stdout_path = "/dev/full";
    sinks[1].error = kNoSpace;

    for (const Sink& sink : sinks) {
        for (const OutputKind& kind : output_kinds()) {
            std::vector<std::string> args = kind.args;
            args.push_back("many_000");
            const ProcessResult r = run_fault_fixture(args, sink.options);
            const std::string label = kind.name + " to a " + sink.name;
            EXPECT_FALSE(r.timed_out) << label;
            EXPECT_EQ(r.signal, 0) << label;
            EXPECT_EQ(r.exit_code, 101) << label;
            EXPECT_EQ(r.err, kErrorLine + sink.error + "\n") << label;
        }
    }
}

// What reached standard output before the run log failed, and how the process ended.
struct LogCase {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    int exit_code;
    std::string error;  // empty when no error line is expected
};

void check_log_cases(const std::vector<LogCase>& cases) {
    for (const LogCase& c : cases) {
        const ProcessResult r = run_fault_fixture(c.args, experimental());
        EXPECT_FALSE(r.timed_out) << c.name;
        EXPECT_EQ(r.signal, 0) << c.name;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(normalize(r.out), c.out) << c.name;
        EXPECT_EQ(r.err, c.error.empty() ? "" : kErrorLine + c.error + "\n") << c.name;
    }
}

TEST(RunLogFails, InAMissingFolderBeforeAnythingIsReported) {
    const std::string log = "/nonexistent/quarrow/run.log";
    check_log_cases({
        {"pretty run", {"--logfile", log, "many_000"}, kLogWarning, 101, kNoSuchFile},
        {"json run",
         {"-Zunstable-options", "--format", "json", "--logfile", log, "many_000"},
         kLogWarning,
         101,
         kNoSuchFile},
        {"listing", {"--list", "--logfile", log, "many_000"}, kLogWarning, 101, kNoSuchFile},
        {"run that selects nothing",
         {"--logfile", log, "no_such_test"},
         kLogWarning,
         101,
         kNoSuchFile},
    });
}

TEST(RunLogFails, OnAFullDeviceWhenTheFirstLineIsDue) {
    const std::string log = "/dev/full";
    check_log_cases({
        // The log line of a result is written before the result is reported.
        {"pretty run, one thread",
         {"--logfile", log, "--test-threads", "1", "many_000"},
         kLogWarning + "\nrunning 10 tests\ntest many_0000 ... ",
         101,
         kNoSpace},
        {"pretty run, several threads",
         {"--logfile", log, "--test-threads", "4", "many_000"},
         kLogWarning + "\nrunning 10 tests\n",
         101,
         kNoSpace},
        {"json run, one thread",
         {"-Zunstable-options", "--format", "json", "--logfile", log, "--test-threads", "1",
          "many_000"},
         kLogWarning + "{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": 10 }\n" +
             "{ \"type\": \"test\", \"event\": \"started\", \"name\": \"many_0000\" }\n",
         101,
         kNoSpace},
        // A listing writes the log line after the listing line.
        {"listing",
         {"--list", "--logfile", log, "many_000"},
         kLogWarning + "many_0000: test\n",
         101,
         kNoSpace},
        // Nothing is due when nothing is selected: the log is never written.
        {"listing that selects nothing",
         {"--list", "--logfile", log, "no_such_test"},
         kLogWarning + "0 tests, 0 benchmarks\n",
         0,
         ""},
        {"run that selects nothing",
         {"--logfile", log, "no_such_test"},
         kLogWarning +
             "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 0 "
             "measured; " +
             std::to_string(kFixtureTests) + " filtered out; finished in {time}\n\n",
         0,
         ""},
    });
}

}  // namespace
}  // namespace quarrow::testing
