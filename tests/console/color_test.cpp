// Colour through terminal capability entries: the sequences against what tput prints for the
// same capabilities, the colour rules, and whole coloured reports.
#include <gtest/gtest.h>

#include <map>

#include "report_script.hpp"
#include "support/process.hpp"

namespace quarrow::testing {
namespace {

using test::CapabilityTerminal;
using test::ConsoleOutput;
using test::ReportFormat;
using test::StringSink;
using test::TerminalEntry;
using namespace std::chrono_literals;

// What `tput -T {type} {arguments}` prints.
std::string tput(const std::string& type, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-T", type});
    ProcessOptions options;
    options.args = std::move(arguments);
    const ProcessResult result = run_process(QUARROW_TPUT_PROGRAM, options);
    // A function that returns a value cannot use the ASSERT macros, so a failing tput is recorded
    // here and the caller goes on with whatever was printed.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
}

// Records a failure when the type has no entry and then hands back an empty one, so callers never
// dereference an empty optional.
TerminalEntry entry_of(const std::string& type) {
    std::optional<TerminalEntry> entry = test::lookup_terminal(type);
    EXPECT_TRUE(entry.has_value()) << type;
    return entry.value_or(TerminalEntry{});
}

TEST(CapabilityTerminal, WritesWhatTputPrintsForTheSameCapabilities) {
    // The expected bytes come from running tput for the same type, so the test follows the
    // terminal database of the machine and holds no escape sequences of its own.
    const TerminalEntry entry = entry_of("xterm-256color");
    StringSink out;
    CapabilityTerminal terminal(out, entry);
    EXPECT_EQ(terminal.color_count(), 256u);
    for (test::Color color = 0; color < 16; ++color) {
        // The sink accumulates text, so it is emptied before each colour to compare one sequence
        // at a time.
        out.text.clear();
        EXPECT_TRUE(terminal.set_foreground(color).ok());
        EXPECT_EQ(out.text, tput("xterm-256color", {"setaf", std::to_string(color)})) << color;
    }
    out.text.clear();
    EXPECT_TRUE(terminal.reset_colors().ok());
    EXPECT_EQ(out.text, tput("xterm-256color", {"sgr0"}));
    // Guards the comparison above, which would also hold if both sides were empty.
    EXPECT_FALSE(out.text.empty());
}

TEST(CapabilityTerminal, BrightColoursAreLoweredOnEightColourTerminals) {
    const TerminalEntry entry = entry_of("xterm");
    StringSink out;
    CapabilityTerminal terminal(out, entry);
    EXPECT_EQ(terminal.color_count(), 8u);
    // Colour 9 does not fit into 8 colours and is lowered by 8 to 1.
    EXPECT_TRUE(terminal.set_foreground(9).ok());
    EXPECT_EQ(out.text, tput("xterm", {"setaf", "1"}));
}

// Hand-made entries whose capabilities show which one was used and with what parameters.
TEST(CapabilityTerminal, ColourRules) {
    // In these strings %p1 pushes the first parameter and %d prints it in decimal, so the output
    // names both the capability and the value it received. The sgr string prints its first and
    // ninth parameters.
    const TerminalEntry full{.colors = 8,
                             .setaf = "<fg%p1%d>",
                             .setab = "<bg%p1%d>",
                             .sgr0 = "<sgr0>",
                             .sgr = "<sgr%p1%d%p9%d>",
                             .op = "<op>"};
    struct Case {
        const char* what;
        TerminalEntry entry;
        test::Color color;
        const char* foreground;
        const char* reset;
    };
    // Each variant below is a copy with one property changed, so a differing result can be traced
    // to that property.
    TerminalEntry sixteen = full;
    sixteen.colors = 16;
    TerminalEntry no_setab = full;
    no_setab.setab.reset();
    TerminalEntry no_setaf = full;
    no_setaf.setaf.reset();
    TerminalEntry no_colors = full;
    no_colors.colors = -1;
    TerminalEntry two = full;
    two.colors = 2;
    TerminalEntry no_sgr0 = full;
    no_sgr0.sgr0.reset();
    // Builds on the entry without sgr0, so that taking sgr away leaves op as the sole way to
    // reset. The next variant removes op as well. Together they show the order of preference:
    // sgr0, then sgr, then op.
    TerminalEntry only_op = no_sgr0;
    only_op.sgr.reset();
    TerminalEntry no_reset = only_op;
    no_reset.op.reset();
    // Lowering applies to colours 8 to 15 that the terminal lacks: 11 becomes 3 with 8 colours but
    // stays 11 with 16. Colour 16 is outside that range and writes nothing. With two colours, 10
    // is lowered to 2, which is still too high, so nothing is written either. A missing setaf,
    // setab or colour number turns colours off but leaves the reset working.
    const Case cases[] = {
        {"plain colour", full, 3, "<fg3>", "<sgr0>"},
        {"bright lowered", full, 11, "<fg3>", "<sgr0>"},
        {"bright kept", sixteen, 11, "<fg11>", "<sgr0>"},
        {"beyond bright, absent", full, 16, "", "<sgr0>"},
        {"lowered still absent", two, 10, "", "<sgr0>"},
        {"below two", two, 1, "<fg1>", "<sgr0>"},
        {"no setab: no colours", no_setab, 1, "", "<sgr0>"},
        {"no setaf: no colours", no_setaf, 1, "", "<sgr0>"},
        {"no colors number", no_colors, 1, "", "<sgr0>"},
        {"sgr with zero parameters", no_sgr0, 2, "<fg2>", "<sgr00>"},
        {"op last", only_op, 2, "<fg2>", "<op>"},
        {"no reset capability", no_reset, 2, "<fg2>", ""},
    };
    for (const Case& c : cases) {
        StringSink out;
        CapabilityTerminal terminal(out, c.entry);
        // The call succeeds even where the colour is unavailable; the empty text is the only sign
        // of it.
        EXPECT_TRUE(terminal.set_foreground(c.color).ok());
        EXPECT_EQ(out.text, c.foreground) << c.what;
        out.text.clear();
        EXPECT_TRUE(terminal.reset_colors().ok());
        EXPECT_EQ(out.text, c.reset) << c.what;
    }
}

// Expansions are kept for reuse, except where a capability keeps state between expansions in
// a stored variable: then every use is expanded anew.
TEST(CapabilityTerminal, CapabilitiesWithStoredVariablesAreExpandedEachTime) {
    // %PA pops a value into variable A and %gA pushes it back. The string prints the parameter,
    // then the old content of A, and stores the new parameter last, so each expansion shows what
    // the previous one left behind.
    const TerminalEntry counting{.colors = 8,
                                 .setaf = "<fg%p1%d was %gA%d>%p1%PA",
                                 .setab = "<bg>",
                                 .sgr0 = "<sgr0>",
                                 .sgr = std::nullopt,
                                 .op = std::nullopt};
    StringSink out;
    CapabilityTerminal terminal(out, counting);
    (void)test::expand_capability("%p1%PA", 3);
    EXPECT_TRUE(terminal.set_foreground(5).ok());
    EXPECT_TRUE(terminal.set_foreground(5).ok());
    // The first 3 was stored by the separate expansion above, so the variable is shared beyond
    // this terminal object. The second call must print 5, left by the first; a kept expansion
    // would repeat "was 3".
    EXPECT_EQ(out.text, "<fg5 was 3><fg5 was 5>");

    const TerminalEntry plain{.colors = 8,
                              .setaf = "<fg%p1%d>",
                              .setab = "<bg>",
                              .sgr0 = "<0>",
                              .sgr = std::nullopt,
                              .op = std::nullopt};
    StringSink again;
    CapabilityTerminal kept(again, plain);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(kept.set_foreground(2).ok());
        EXPECT_TRUE(kept.reset_colors().ok());
    }
    // Without stored variables a repeated use gives the same bytes. Alternating two capabilities
    // also shows that a kept colour and a kept reset do not get mixed up.
    EXPECT_EQ(again.text, "<fg2><0><fg2><0>");
}

TEST(CapabilityTerminal, TerminalTypesWithoutEntries) {
    EXPECT_FALSE(test::lookup_terminal("no-such-terminal-type").has_value());
    EXPECT_FALSE(test::lookup_terminal("").has_value());
    const std::optional<TerminalEntry> dumb = test::lookup_terminal("dumb");
    // Stops the test here if the entry is absent, since the next line dereferences it. This type
    // has an entry, but one without a foreground capability.
    ASSERT_TRUE(dumb.has_value());
    EXPECT_FALSE(dumb->setaf.has_value());
}

// A pretty and a terse report over the output obtained for a terminal type, coloured.
class ColoredReport : public ::testing::Test {
  protected:
    // Runs once before the tests of this suite. Each tput call starts a process, so the four
    // sequences are fetched once and shared through the static map.
    static void SetUpTestSuite() {
        const std::string type = "xterm-256color";
        paints_ = {{"{red}", tput(type, {"setaf", "1"})},
                   {"{green}", tput(type, {"setaf", "2"})},
                   {"{yellow}", tput(type, {"setaf", "3"})},
                   {"{reset}", tput(type, {"sgr0"})}};
    }

    // The template with its colour placeholders replaced by the sequences tput printed.
    static std::string painted(std::string text) {
        for (const auto& [placeholder, sequence] : paints_) {
            // The search goes on behind the inserted sequence, so replaced text is not scanned
            // again.
            for (std::size_t at = text.find(placeholder); at != std::string::npos;
                 at = text.find(placeholder, at + sequence.size())) {
                text.replace(at, placeholder.size(), sequence);
            }
        }
        return text;
    }

    // The pretty report of a fixed run with every verdict and time colour.
    std::string pretty_report(const std::optional<std::string>& term, bool use_color) {
        StringSink out;
        ReportScript run(test::make_console_reporter(
            ReportFormat::Pretty, test::obtain_console_output(out, term, nullptr),
            with_color(use_color, timed())));
        // The warning and critical levels depend on the test type, so the helpers set it
        // explicitly. In this run unit tests turn yellow at 50 ms and red at 100 ms, and tests of
        // unknown type at 60 s and 120 s.
        auto unit = [&](std::string name) {
            auto desc = tests.named(std::move(name));
            desc.test_type = test::TestType::Unit;
            return desc;
        };
        auto unknown = [&](std::string name) {
            auto desc = tests.named(std::move(name));
            desc.test_type = test::TestType::Unknown;
            return desc;
        };
        run.start(9);
        // One microsecond below the level: it is printed as 0.050s, just like the next test, but
        // stays uncoloured. The level is therefore compared with the exact duration and not with
        // the rounded text.
        run.run(unit("under_warn"), TestVerdict::ok(), {}, 49999us);
        // Exactly on the level already counts as reached; the same holds for the critical level on
        // the next line.
        run.run(unit("at_warn"), TestVerdict::ok(), {}, 50ms);
        run.run(unit("at_critical"), TestVerdict::ok(), {}, 100ms);
        // Keeps the type that the descriptor helper gives, for which 500 ms is already a warning.
        // The text "out" is the captured output that comes back in the failures section.
        run.run(tests.named("integration_warn"), TestVerdict::failed(), "out", 500ms);
        run.run(unknown("unknown_under"), TestVerdict::ok(), {}, 59999ms);
        run.run(unknown("unknown_warn"), TestVerdict::ok(), {}, 60s);
        // The verdict is red because it is a failure, the time because 120 s reaches the critical
        // level; the two are coloured separately.
        run.run(unknown("unknown_critical"), TestVerdict::time_limit_exceeded(), {}, 120s);
        run.run(tests.ignored("skipped", "later"), TestVerdict::ignored());
        run.run(tests.ignored("skipped_plainly"), TestVerdict::ignored());
        run.finish(10ms);
        return out.text;
    }

    std::string terse_report(const std::optional<std::string>& term, bool use_color) {
        StringSink out;
        ReportScript run(test::make_console_reporter(
            ReportFormat::Terse, test::obtain_console_output(out, term, nullptr),
            with_color(use_color)));
        run.start(4);
        run.run(tests.named("a"), TestVerdict::ok());
        run.run(tests.ignored("b"), TestVerdict::ignored());
        // The failure interrupts the row of marks: the row is closed with the count so far, 2/4,
        // and the name gets a line of its own. The next test then starts a new row.
        run.run(tests.named("c"), TestVerdict::failed());
        run.run(tests.named("d"), TestVerdict::ok());
        run.finish(10ms);
        return out.text;
    }

    // Maps each placeholder to its sequence. It is static because the suite setup and painted()
    // work without a test object.
    static std::map<std::string, std::string> paints_;
    Descriptors tests;
};

std::map<std::string, std::string> ColoredReport::paints_;

// The space before a coloured time lies inside the colour, as {reset}{yellow} precedes it. Of the
// 9 tests, 5 pass, 2 fail and 2 are ignored. The one over its time limit is listed in a section of
// its own, apart from the ordinary failure.
constexpr const char* pretty_template =
    "\nrunning 9 tests\n"
    "test under_warn ... {green}ok{reset} <0.050s>\n"
    "test at_warn ... {green}ok{reset}{yellow} <0.050s>{reset}\n"
    "test at_critical ... {green}ok{reset}{red} <0.100s>{reset}\n"
    "test integration_warn ... {red}FAILED{reset}{yellow} <0.500s>{reset}\n"
    "test unknown_under ... {green}ok{reset} <59.999s>\n"
    "test unknown_warn ... {green}ok{reset}{yellow} <60.000s>{reset}\n"
    "test unknown_critical ... {red}FAILED (time limit exceeded){reset}{red} <120.000s>{reset}\n"
    "test skipped ... {yellow}ignored, later{reset}\n"
    "test skipped_plainly ... {yellow}ignored{reset}\n"
    "\nfailures:\n\n---- integration_warn stdout ----\nout\n\nfailures:\n    integration_warn\n"
    "\nfailures (time limit exceeded):\n\nfailures (time limit exceeded):\n    unknown_critical\n"
    "\ntest result: {red}FAILED{reset}. 5 passed; 2 failed; 2 ignored; 0 measured; 0 filtered "
    "out; finished in 0.01s\n\n";

// Every mark carries its own colour and reset, while the count 2/4 and the name of the failed test
// stay plain.
constexpr const char* terse_template =
    "\nrunning 4 tests\n"
    "{green}.{reset}{yellow}i{reset} 2/4\n"
    "c --- {red}FAILED{reset}\n"
    "{green}.{reset}\n"
    "failures:\n\nfailures:\n    c\n"
    "\ntest result: {red}FAILED{reset}. 2 passed; 1 failed; 1 ignored; 0 measured; 0 filtered "
    "out; finished in 0.01s\n\n";

// The templates without colour are the plain reports.
std::string uncolored(std::string text) {
    for (const char* placeholder : {"{red}", "{green}", "{yellow}", "{reset}"}) {
        // After an erase the search resumes at the same position, because the following text has
        // moved there.
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at)) {
            // The view supplies the length of the string; sizeof would give the size of the
            // pointer.
            text.erase(at, std::string_view(placeholder).size());
        }
    }
    return text;
}

TEST_F(ColoredReport, ExactlyTheWordsAreColoured) {
    EXPECT_EQ(pretty_report("xterm-256color", true), painted(pretty_template));
    EXPECT_EQ(terse_report("xterm-256color", true), painted(terse_template));
}

TEST_F(ColoredReport, NoColourWhenTheDecisionIsOff) {
    EXPECT_EQ(pretty_report("xterm-256color", false), uncolored(pretty_template));
    EXPECT_EQ(terse_report("xterm-256color", false), uncolored(terse_template));
}

TEST_F(ColoredReport, PlainWithoutAColourTerminal) {
    // The type "dumb" finds an entry without a foreground capability, the others find no entry.
    // Both ways must end in the same plain bytes even though colour is requested.
    for (const std::optional<std::string>& term :
         {std::optional<std::string>("dumb"), std::optional<std::string>(),
          std::optional<std::string>("no-such-terminal-type"), std::optional<std::string>("")}) {
        EXPECT_EQ(pretty_report(term, true), uncolored(pretty_template)) << term.value_or("unset");
        EXPECT_EQ(terse_report(term, true), uncolored(terse_template)) << term.value_or("unset");
    }
}

TEST(ConsoleOutputKind, ATerminalEntryGivesACapabilityTerminal) {
    StringSink out;
    EXPECT_TRUE(test::obtain_console_output(out, "xterm-256color", nullptr).has_color_terminal());
    // The kind of output depends on whether an entry exists, not on whether it can show colour, so
    // "dumb" counts here although its reports stay plain.
    EXPECT_TRUE(test::obtain_console_output(out, "dumb", nullptr).has_color_terminal());
    EXPECT_FALSE(test::obtain_console_output(out, std::nullopt, nullptr).has_color_terminal());
    EXPECT_FALSE(
        test::obtain_console_output(out, "no-such-terminal-type", nullptr).has_color_terminal());
}

TEST(ColorDecision, AutoNeedsCaptureAndATerminalAndListingsNeverColour) {
    using test::ColorMode;
    struct Case {
        ColorMode mode;
        bool no_capture;
        bool terminal;
        bool use_color;
    };
    // Auto needs both conditions: output is captured and the sink is a terminal. Always and Never
    // disregard both, which the rows show by giving them conditions under which Auto would decide
    // otherwise.
    const Case cases[] = {
        {ColorMode::Auto, false, true, true},   {ColorMode::Auto, false, false, false},
        {ColorMode::Auto, true, true, false},   {ColorMode::Auto, true, false, false},
        {ColorMode::Always, true, false, true}, {ColorMode::Always, false, true, true},
        {ColorMode::Never, false, true, false}, {ColorMode::Never, true, false, false},
    };
    for (const Case& c : cases) {
        test::RunOptions options;
        options.color = c.mode;
        options.no_capture = c.no_capture;
        const EventSink sink(c.terminal);
        EXPECT_EQ(test::decide_use_color(options, sink), c.use_color)
            << static_cast<int>(c.mode) << c.no_capture << c.terminal;
        // Reuses the options of the same case, so a listing stays plain even in the rows where
        // colour was just granted, those with Always included.
        options.list = true;
        EXPECT_FALSE(test::decide_use_color(options, sink));
    }
}

}  // namespace
}  // namespace quarrow::testing
