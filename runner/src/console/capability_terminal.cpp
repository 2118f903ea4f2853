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
    return out_->write(expand_capability(*entry_.setaf, static_cast<int>(color)));
}

IoStatus CapabilityTerminal::reset_colors() {
    for (const auto* capability : {&entry_.sgr0, &entry_.sgr, &entry_.op}) {
        if (*capability) {
            return out_->write(expand_capability(**capability));
        }
    }
    return {};
}

}  // namespace quarrow::test
