#include <utility>

#include "console/console_output.hpp"

namespace quarrow::test {

CapabilityTerminal::CapabilityTerminal(ByteSink& out, TerminalEntry entry)
    : out_(&out), entry_(std::move(entry)) {
    if (entry_.setaf && entry_.setab && entry_.colors > 0) {
        color_count_ = static_cast<std::uint32_t>(entry_.colors);
    }
}

IoStatus CapabilityTerminal::set_foreground(Color color) {
    if (color >= 8 && color <= 15 && color >= color_count_) {
        color -= 8;
    }
    if (color >= color_count_) {
        return {};
    }
    if (color >= foreground_sequences_.size()) {
        return out_->write(expand_capability(*entry_.setaf, static_cast<int>(color)));
    }
    std::optional<std::string>& sequence = foreground_sequences_[color];
    if (!sequence) {
        sequence = expand_capability(*entry_.setaf, static_cast<int>(color));
    }
    return out_->write(*sequence);
}

IoStatus CapabilityTerminal::reset_colors() {
    if (!reset_sequence_) {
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
