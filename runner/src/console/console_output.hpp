// Console reports: the pretty and terse formatters, listings, and colour through the terminal
// capability database or console text attributes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/io_status.hpp"
#include "model/report_formatter.hpp"
#include "model/run_options.hpp"

namespace quarrow::test {

// How a console report is set up for one run or listing.
struct ConsoleSettings {
    std::optional<TimeLimits> time_limits;  // absent in a listing
    bool use_color = false;                 // always false in a listing
    bool multithreaded = false;             // always false in a listing
    // The terminal type (TERM) whose capabilities colour the output; read only for colour.
    std::optional<std::string> terminal_type;
};

// The colour decision of a run: Always, Never, or for Auto capture on and `sink` a terminal.
// A listing is never coloured.
bool decide_use_color(const RunOptions& options, const ByteSink& sink);

// A pretty (format Pretty) or terse (format Terse) reporter writing to `sink`; the console
// output (terminal capabilities for `settings.terminal_type`, else plain) is obtained when it is
// created, and is the plain stream when `settings.use_color` is false.
// Formats other than Terse give the pretty reporter, which also serves the listing of Junit.
std::unique_ptr<ReportFormatter> make_console_reporter(ReportFormat format, ByteSink& sink,
                                                       const ConsoleSettings& settings);

// ---------------------------------------------------------------------------------------------
// Colour targets.

// The eight-colour numbering; 8 to 15 are the bright forms of 0 to 7.
using Color = std::uint32_t;
namespace colors {
inline constexpr Color black = 0;
inline constexpr Color red = 1;
inline constexpr Color green = 2;
inline constexpr Color yellow = 3;
inline constexpr Color white = 7;
}  // namespace colors

// Standard output whose text can be coloured. Every operation reports success or the first
// I/O error it met.
class ColorTerminal {
  public:
    virtual ~ColorTerminal() = default;
    virtual IoStatus write(std::string_view bytes) = 0;
    virtual IoStatus flush() = 0;
    virtual IoStatus set_foreground(Color color) = 0;
    virtual IoStatus reset_colors() = 0;
};

// What the reports use of a terminal type's entry in the capability database: the raw
// capability strings (unexpanded) and the "colors" number.
struct TerminalEntry {
    int colors = -1;  // -1 when the entry has no "colors" number
    std::optional<std::string> setaf;
    std::optional<std::string> setab;
    std::optional<std::string> sgr0;
    std::optional<std::string> sgr;
    std::optional<std::string> op;
};

// Looks up the terminal type in ncurses' terminfo database. Nothing when the type has no entry.
// The database keeps process-wide state: call this on the main thread only, once per run or
// listing. Prints nothing, whatever the outcome.
std::optional<TerminalEntry> lookup_terminal(const std::string& type);

// A capability string expanded with `parameter` as its first parameter. Every further parameter
// the string mentions is 0, so capabilities can be expanded "without parameters". Empty when the
// string cannot be expanded.
std::string expand_capability(const std::string& capability, int parameter = 0);

// Colours from a capability entry, written as the entry's control sequences into the sink.
class CapabilityTerminal final : public ColorTerminal {
  public:
    CapabilityTerminal(ByteSink& out, TerminalEntry entry);

    // The entry's "colors" number when it has both "setaf" and "setab", else 0.
    std::uint32_t color_count() const { return color_count_; }

    IoStatus write(std::string_view bytes) override { return out_->write(bytes); }
    IoStatus flush() override { return out_->flush(); }
    // A bright colour the terminal lacks is lowered by 8; a colour it still lacks writes nothing.
    IoStatus set_foreground(Color color) override;
    // Writes the first of "sgr0", "sgr", "op" that the entry has, or nothing.
    IoStatus reset_colors() override;

  private:
    // Expansions of capabilities that use no stored variables depend only on the colour: each
    // is expanded once, on first use, unless `keep_sequences_` is false.
    bool keep_sequences_ = true;
    std::array<std::optional<std::string>, 16> foreground_sequences_;
    std::optional<std::string> reset_sequence_;

    ByteSink* out_;
    TerminalEntry entry_;
    std::uint32_t color_count_ = 0;
};

// The console calls of a platform whose standard output can be a text console with colour
// attributes. This platform has none, so real runs never create an AttributeConsole; the
// operations exist so that the console kind can be built and exercised over a simulation.
class ConsoleApi {
  public:
    using Handle = std::uintptr_t;
    virtual ~ConsoleApi() = default;
    // The standard output handle; nothing when there is none.
    virtual std::optional<Handle> standard_output_handle() = 0;
    // The handle's current text attributes; nothing when they cannot be read.
    virtual std::optional<std::uint16_t> text_attributes(Handle handle) = 0;
    // True if and only if the attributes were set.
    virtual bool set_text_attributes(Handle handle, std::uint16_t attributes) = 0;
    // True if and only if the handle is an interactive console (its console mode can be read).
    virtual bool is_console(Handle handle) = 0;
};

// True if and only if the standard output handle is an interactive console: the terminal test
// of the platform that has consoles.
bool standard_output_is_console(ConsoleApi& console);

// Attribute bits of a colour: the low three bits from the console's colour order, plus 8 for a
// colour above 7. A background uses the same value shifted left by 4.
std::uint16_t attribute_bits(Color color);
// The colour of four attribute bits (the inverse of attribute_bits on 0 to 15).
Color color_of_bits(std::uint16_t bits);

// Colours as console text attributes of the standard output handle. Colour operations never
// fail: attribute errors are ignored, and the defaults read at creation (white on black when
// unreadable) are what reset_colors restores.
class AttributeConsole final : public ColorTerminal {
  public:
    AttributeConsole(ByteSink& out, ConsoleApi& console);

    Color default_foreground() const { return default_foreground_; }
    Color default_background() const { return default_background_; }
    Color foreground() const { return foreground_; }
    Color background() const { return background_; }

    IoStatus write(std::string_view bytes) override { return out_->write(bytes); }
    IoStatus flush() override { return out_->flush(); }
    IoStatus set_foreground(Color color) override;
    IoStatus reset_colors() override;

  private:
    void apply();

    ByteSink* out_;
    ConsoleApi* console_;
    std::optional<ConsoleApi::Handle> handle_;
    Color default_foreground_ = colors::white;
    Color default_background_ = colors::black;
    Color foreground_ = colors::white;
    Color background_ = colors::black;
};

// Holds the bytes of one report operation so that they reach the sink in one write when the
// operation ends (an operation's pieces are only flushed together then). Outside an operation it
// passes every call straight on.
class GatheringSink final : public ByteSink {
  public:
    explicit GatheringSink(ByteSink& out) : out_(&out) {}

    // Starts holding writes.
    void begin();
    // Writes what is held in one write, then flushes the sink; makes no call at all when the
    // operation wrote nothing. Stops holding.
    IoStatus end();
    // Drops what is held (the operation failed: nothing after the failed call may be written).
    // Stops holding.
    void discard();
    bool holding() const { return holding_; }

    // Holds the bytes during an operation. A large piece goes out at once, after what was held.
    IoStatus write(std::string_view bytes) override;
    // Writes out what is held, then flushes the sink: a colour change that is not made of bytes
    // in the text (console attributes) must find the text before it written.
    IoStatus flush() override;
    bool is_terminal() const override { return out_->is_terminal(); }

  private:
    IoStatus write_held();

    ByteSink* out_;
    std::string held_;
    bool holding_ = false;
    bool wrote_ = false;  // the current operation wrote something
};

// Where console text goes: a colour terminal, or the plain stream where colour requests do
// nothing.
class ConsoleOutput {
  public:
    // The plain stream; an operation's writes are gathered.
    explicit ConsoleOutput(ByteSink& plain);
    // A colour terminal that writes to `gathering`, whose writes during an operation are
    // gathered.
    ConsoleOutput(std::unique_ptr<GatheringSink> gathering, std::unique_ptr<ColorTerminal> terminal)
        : gathering_(std::move(gathering)), terminal_(std::move(terminal)) {}

    // True if and only if the output is a colour terminal.
    bool has_color_terminal() const { return terminal_ != nullptr; }

    IoStatus write(std::string_view bytes);
    // Within an operation, flushing waits for the operation's end.
    IoStatus flush();
    IoStatus set_foreground(Color color);
    IoStatus reset_colors();

    // One report operation: from begin_operation to end_operation the writes are gathered, and
    // end_operation writes them in one write and flushes. `completed` false (a call failed) drops
    // them instead, so nothing after the failed call is written.
    void begin_operation();
    IoStatus end_operation(bool completed);

  private:
    std::unique_ptr<GatheringSink> gathering_;
    ByteSink* plain_ = nullptr;
    std::unique_ptr<ColorTerminal> terminal_;
};

// The console output over `sink`: a CapabilityTerminal when the terminal type `term` has an
// entry; else an AttributeConsole when `console` is given; else the plain stream.
ConsoleOutput obtain_console_output(ByteSink& sink, const std::optional<std::string>& term,
                                    ConsoleApi* console);

// A reporter over an output obtained by the caller; `format` as for make_console_reporter.
std::unique_ptr<ReportFormatter> make_console_reporter(ReportFormat format, ConsoleOutput output,
                                                       const ConsoleSettings& settings);

}  // namespace quarrow::test
