/*
 * Accepts or rejects a change of the simulated console's colour attributes and records the outcome
 * if an event list is attached.
 */
#include "simulated_console.hpp"

#include <cstdio>

namespace quarrow::testing {

std::string attributes_event(std::uint16_t value) {
    char text[32];
    // Padded to two hex digits: 7 gives "attributes:07".
    std::snprintf(text, sizeof text, "attributes:%02x", static_cast<unsigned>(value));
    return text;
}

bool SimulatedConsole::set_text_attributes(Handle handle, std::uint16_t value) {
    if (handle != stdout_handle || setting_fails) {
        if (events != nullptr) {
            events->push_back("rejected");
        }
        return false;
    }
    attributes = value;
    if (events != nullptr) {
        events->push_back(attributes_event(value));
    }
    return true;
}

}  // namespace quarrow::testing
