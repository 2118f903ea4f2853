// Colour as console text attributes, over the simulated console.
#include <gtest/gtest.h>

#include "report_script.hpp"
#include "simulated_console.hpp"

namespace quarrow::testing {
namespace {

using test::AttributeConsole;
using test::Color;

// Checks a console that shows colour by setting attributes on a simulated console instead of
// writing bytes. The fixture points the sink and the console at one event list, so text writes,
// flushes and attribute changes can be compared as a single sequence. Each test sets the state of
// the console first and builds the AttributeConsole afterwards, because the default colours are
// read at construction. The later tests send a whole report through the same pair and check when a
// terminal entry or a missing console handle decides the outcome.
class AttributeConsoleTest : public ::testing::Test {
  protected:
    AttributeConsoleTest() {
        sink.events = &events;
        console.events = &events;
    }

    std::vector<std::string> events;
    EventSink sink;
    SimulatedConsole console;
};

TEST(AttributeBits, TableAndItsInverse) {
    // Colour numbers carry red as 1 and blue as 4, attributes the other way round, so the table
    // swaps those two bits and keeps green (2) and bright (8). Colour 3, red and green, becomes 4
    // + 2 = 6. Swapping twice gives the colour back, which is why the inverse can be checked from
    // the same table.
    const std::uint16_t bits[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (Color color = 0; color < 16; ++color) {
        EXPECT_EQ(test::attribute_bits(color), bits[color]) << color;
        EXPECT_EQ(test::color_of_bits(bits[color]), color) << color;
    }
    // Above 15 the colour wraps within the bright half.
    EXPECT_EQ(test::attribute_bits(17), 12);
}

TEST_F(AttributeConsoleTest, ForegroundAndBackgroundBitsOfEveryColour) {
    const std::uint16_t bits[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (Color background = 0; background < 16; ++background) {
        // The background sits in the four bits above the foreground. The foreground bits stay zero
        // here, hence the black default below.
        console.attributes = static_cast<std::uint16_t>(bits[background] << 4);
        AttributeConsole terminal(sink, console);
        EXPECT_EQ(terminal.default_background(), background);
        EXPECT_EQ(terminal.default_foreground(), test::colors::black);
        for (Color foreground = 0; foreground < 16; ++foreground) {
            EXPECT_TRUE(terminal.set_foreground(foreground).ok());
            // Setting a foreground must leave the background bits alone: colour 11 on background 4
            // gives 14 | (1 << 4) = 0x1E.
            EXPECT_EQ(console.attributes, bits[foreground] | (bits[background] << 4))
                << foreground << " on " << background;
        }
    }
}

TEST_F(AttributeConsoleTest, DefaultsReadAtCreationAreRestored) {
    console.attributes = 0x1E;  // bright yellow on blue
    AttributeConsole terminal(sink, console);
    EXPECT_EQ(terminal.default_foreground(), 11u);
    EXPECT_EQ(terminal.default_background(), 4u);
    EXPECT_EQ(terminal.foreground(), 11u);
    EXPECT_EQ(terminal.background(), 4u);

    EXPECT_TRUE(terminal.set_foreground(test::colors::red).ok());
    // Red is bit 4 and the blue background keeps its 1 in the upper half.
    EXPECT_EQ(console.attributes, 0x14);
    EXPECT_EQ(terminal.foreground(), test::colors::red);
    console.attributes = 0x4F;  // someone else changed the console meanwhile
    // The reset has to use the values remembered from construction; building on the current 0x4F
    // would keep the foreign background.
    EXPECT_TRUE(terminal.reset_colors().ok());
    EXPECT_EQ(console.attributes, 0x1E);
    EXPECT_EQ(terminal.foreground(), 11u);
}

TEST_F(AttributeConsoleTest, UnreadableAttributesGiveWhiteOnBlack) {
    console.attributes.reset();
    AttributeConsole terminal(sink, console);
    EXPECT_EQ(terminal.default_foreground(), test::colors::white);
    EXPECT_EQ(terminal.default_background(), test::colors::black);
    EXPECT_TRUE(terminal.set_foreground(test::colors::green).ok());
    EXPECT_TRUE(terminal.reset_colors().ok());
    // Green on the fallback black is 02 and the reset writes the fallback white, 07. A flush comes
    // before each change so that earlier text keeps its colour.
    EXPECT_EQ(events,
              (std::vector<std::string>{"flush", "attributes:02", "flush", "attributes:07"}));
}

TEST_F(AttributeConsoleTest, ColourErrorsAreIgnored) {
    console.setting_fails = true;
    sink.flush_fails = true;
    AttributeConsole terminal(sink, console);
    EXPECT_TRUE(terminal.set_foreground(test::colors::red).ok());
    EXPECT_TRUE(terminal.reset_colors().ok());
    // A failed flush does not stop the attempt to set the attributes, and neither failure reaches
    // the caller.
    EXPECT_EQ(events, (std::vector<std::string>{"flush", "rejected", "flush", "rejected"}));

    events.clear();
    console.has_handle = false;
    AttributeConsole without_handle(sink, console);
    EXPECT_EQ(without_handle.default_foreground(), test::colors::white);
    EXPECT_TRUE(without_handle.set_foreground(test::colors::red).ok());
    // Without a handle the flush still happens, but no attribute change is attempted.
    EXPECT_EQ(events, (std::vector<std::string>{"flush"}));
}

TEST_F(AttributeConsoleTest, ReportColoursExactlyTheWord) {
    console.attributes = 0x07;
    ReportScript run(test::make_console_reporter(
        test::ReportFormat::Pretty, test::obtain_console_output(sink, std::nullopt, &console),
        with_color(true)));
    Descriptors tests;
    run.start(1);
    // Drops what the report header recorded, leaving just the events of the one test line.
    events.clear();
    run.run(tests.named("t"), TestVerdict::ok());
    // Attributes are no bytes in the text: what came before each change is written before it.
    EXPECT_EQ(events, (std::vector<std::string>{"write:test t ... ", "flush", "flush",
                                                "attributes:02", "write:ok", "flush",
                                                "attributes:07", "write:\n", "flush"}));
}

TEST_F(AttributeConsoleTest, ATerminalEntryComesBeforeTheConsole) {
    ReportScript run(test::make_console_reporter(
        test::ReportFormat::Terse, test::obtain_console_output(sink, "xterm-256color", &console),
        with_color(true)));
    Descriptors tests;
    run.start(1);
    run.run(tests.named("t"), TestVerdict::ok());
    for (const std::string& event : events) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(event.rfind("attributes:", 0), std::string::npos) << event;
    }
    EXPECT_NE(sink.text.find("\x1b["), std::string::npos);
}

TEST_F(AttributeConsoleTest, ConsoleModeTellsATerminal) {
    EXPECT_TRUE(test::standard_output_is_console(console));
    console.console_mode = false;
    EXPECT_FALSE(test::standard_output_is_console(console));
    console.console_mode = true;
    // The mode is switched back on first, so the missing handle alone accounts for the answer.
    console.has_handle = false;
    EXPECT_FALSE(test::standard_output_is_console(console));
}

}  // namespace
}  // namespace quarrow::testing
