// The fan-out of the console report and the report files: every call reaches every report in
// order, an error stops a call, and finishing the run finishes every report whatever failed.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "reports/machine_reports.hpp"
#include "run_control/report_files.hpp"

namespace quarrow::test {
namespace {

// Keeps what it is given until `fail_from` writes have been taken, then fails every write.
class FailingSink final : public ByteSink {
  public:
    explicit FailingSink(int fail_from) : fail_from_(fail_from) {}
    IoStatus write(std::string_view bytes) override {
        if (writes_++ >= fail_from_) {
            return IoError{ENOSPC};
        }
        text.append(bytes);
        return {};
    }
    IoStatus flush() override { return {}; }
    std::string text;

  private:
    int fail_from_;
    int writes_ = 0;
};

TestDescriptor named(std::string_view name) {
    TestDescriptor desc;
    desc.name = name;
    return desc;
}

struct FanOut {
    explicit FanOut(int console_fails_from) : console(console_fails_from) {
        fan_out = std::make_unique<ReportFanOut>(make_json_reporter(console));
        auto junit_sink = std::make_unique<StringSink>();
        junit = junit_sink.get();
        fan_out->add_file(std::move(junit_sink), make_junit_reporter(*junit));
        auto json_sink = std::make_unique<StringSink>();
        json = json_sink.get();
        fan_out->add_file(std::move(json_sink), make_json_reporter(*json));
    }
    FailingSink console;
    StringSink* junit = nullptr;
    StringSink* json = nullptr;
    std::unique_ptr<ReportFanOut> fan_out;
};

TEST(ReportFanOut, EveryReportGetsEveryCallInOrder) {
    FanOut f(1000);
    RunState state;
    const TestDescriptor desc = named("one");
    ASSERT_TRUE(f.fan_out->run_start(1, std::nullopt));
    ASSERT_TRUE(f.fan_out->test_start(desc));
    ASSERT_TRUE(f.fan_out->test_result(desc, TestVerdict{}, std::nullopt, "", state));
    state.total = 1;
    state.passed = 1;
    const FinishOutcome finished = f.fan_out->run_finish(state);
    EXPECT_TRUE(finished.io);
    EXPECT_TRUE(finished.success);
    EXPECT_EQ(f.console.text, f.json->text);
    EXPECT_EQ(f.json->text.substr(0, f.json->text.find('\n')),
              R"({ "type": "suite", "event": "started", "test_count": 1 })");
    EXPECT_NE(f.junit->text.find(R"(<testcase classname="integration" name="one" time="0"/>)"),
              std::string::npos)
        << f.junit->text;
}

TEST(ReportFanOut, AnErrorStopsTheCallButNotTheFinish) {
    // The console takes run_start's record and fails from test_start on.
    FanOut f(1);
    RunState state;
    const TestDescriptor desc = named("one");
    ASSERT_TRUE(f.fan_out->run_start(1, std::nullopt));
    const IoStatus started = f.fan_out->test_start(desc);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, ENOSPC);
    // The files after the failed console report were not given the call.
    EXPECT_EQ(f.json->text.find("\"started\", \"name\""), std::string::npos) << f.json->text;
    // A run that is finished anyway (a kill, a time limit) completes every file.
    const FinishOutcome finished = f.fan_out->run_finish(state);
    EXPECT_FALSE(finished.io);
    EXPECT_EQ(finished.io.error().code, ENOSPC);
    EXPECT_TRUE(finished.success);
    EXPECT_NE(f.junit->text.find("</testsuites>\n"), std::string::npos) << f.junit->text;
    EXPECT_NE(f.json->text.find(R"({ "type": "suite", "event": "ok")"), std::string::npos)
        << f.json->text;
}

}  // namespace
}  // namespace quarrow::test
