/*
 * Sets and resets terminal colours by expanding the capabilities of a terminal entry and writing
 * the result to a sink. Expanded sequences are kept for reuse unless a capability uses stored
 * variables, which the constructor finds out once. What the terminal cannot do is skipped and
 * counts as success.
 */
#include <utility>

#include "console/console_output.hpp"

namespace quarrow::test {

namespace {

// True when the capability stores or reads a variable ("%P", "%g"): its expansion may then
// differ from one use to the next, so it cannot be kept.
bool uses_stored_variables(const std::optional<std::string>& capability) {
    if (!capability) {
        return false;
    }
    const std::string& text = *capability;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        // Steps over the character after the percent sign, so in "%%P" the pair is a literal
        // percent and the P is plain text.
        const char op = text[++i];
        if (op == 'P' || op == 'g') {
            return true;
        }
    }
    return false;
}

}  // namespace

CapabilityTerminal::CapabilityTerminal(ByteSink& out, TerminalEntry entry)
    : out_(&out), entry_(std::move(entry)) {
    // Colours count only when both foreground and background can be set.
    if (entry_.setaf && entry_.setab && entry_.colors > 0) {
        color_count_ = static_cast<std::uint32_t>(entry_.colors);
    }
    keep_sequences_ = !uses_stored_variables(entry_.setaf) && !uses_stored_variables(entry_.sgr0) &&
                      !uses_stored_variables(entry_.sgr) && !uses_stored_variables(entry_.op);
}

IoStatus CapabilityTerminal::set_foreground(Color color) {
    // Bright colours fall back to their plain ones when the terminal has too few: with 8 colours,
    // 12 becomes 4.
    if (color >= 8 && color <= 15 && color >= color_count_) {
        color -= 8;
    }
    if (color >= color_count_) {
        return {};
    }
    if (!keep_sequences_ || color >= foreground_sequences_.size()) {
        return out_->write(expand_capability(*entry_.setaf, static_cast<int>(color)));
    }
    std::optional<std::string>& sequence = foreground_sequences_[color];
    if (!sequence) {
        sequence = expand_capability(*entry_.setaf, static_cast<int>(color));
    }
    return out_->write(*sequence);
}

IoStatus CapabilityTerminal::reset_colors() {
    if (!reset_sequence_ || !keep_sequences_) {
        reset_sequence_.reset();
        // The first capability present wins, in this order. When sequences cannot be kept, this is
        // expanded again on each reset.
        for (const auto* capability : {&entry_.sgr0, &entry_.sgr, &entry_.op}) {
            if (*capability) {
                reset_sequence_ = expand_capability(**capability);
                break;
            }
        }
    }
    if (!reset_sequence_) {
        return {};
    }
    return out_->write(*reset_sequence_);
}

}  // namespace quarrow::test
