// Colours as console text attributes. Only a platform with a text console creates this kind;
// on this platform it runs over the simulated console of the tests.
#include <array>

#include "console/console_output.hpp"

namespace quarrow::test {

namespace {

// Attribute bits of the eight colours: the console orders them blue, green, red.
constexpr std::array<std::uint16_t, 8> low_bits = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::uint16_t bright_bit = 8;

}  // namespace

std::uint16_t attribute_bits(Color color) {
    const auto bits = low_bits[color % 8];
    return color > 7 ? static_cast<std::uint16_t>(bits + bright_bit) : bits;
}

Color color_of_bits(std::uint16_t bits) {
    Color color = 0;
    for (Color c = 0; c < low_bits.size(); ++c) {
        if (low_bits[c] == (bits & 7)) {
            color = c;
        }
    }
    return (bits & bright_bit) != 0 ? color + 8 : color;
}

bool standard_output_is_console(ConsoleApi& console) {
    const auto handle = console.standard_output_handle();
    return handle && console.is_console(*handle);
}

AttributeConsole::AttributeConsole(ByteSink& out, ConsoleApi& console)
    : out_(&out), console_(&console), handle_(console.standard_output_handle()) {
    if (handle_) {
        if (const auto attributes = console_->text_attributes(*handle_)) {
            default_foreground_ = color_of_bits(*attributes & 0xF);
            default_background_ = color_of_bits((*attributes >> 4) & 0xF);
        }
    }
    foreground_ = default_foreground_;
    background_ = default_background_;
}

IoStatus AttributeConsole::set_foreground(Color color) {
    foreground_ = color;
    apply();
    return {};
}

IoStatus AttributeConsole::reset_colors() {
    foreground_ = default_foreground_;
    background_ = default_background_;
    apply();
    return {};
}

void AttributeConsole::apply() {
    // Text written so far must appear in the colours it was written in.
    (void)out_->flush();
    if (handle_) {
        const auto attributes = static_cast<std::uint16_t>(attribute_bits(foreground_) |
                                                           (attribute_bits(background_) << 4));
        (void)console_->set_text_attributes(*handle_, attributes);
    }
}

}  // namespace quarrow::test
