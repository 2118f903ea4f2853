// A text console with colour attributes, simulated: the console calls of the platform that has
// one, recorded in the same event list as the writes and flushes of an EventSink.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/console_output.hpp"

namespace quarrow::testing {

class SimulatedConsole final : public test::ConsoleApi {
  public:
    static constexpr Handle stdout_handle = 0x7;

    // The current attributes; nothing makes reading them fail.
    std::optional<std::uint16_t> attributes = 0x07;
    bool has_handle = true;
    bool setting_fails = false;
    bool console_mode = true;
    // "attributes:{hex}" per successful set, "rejected" per failed one.
    std::vector<std::string>* events = nullptr;

    std::optional<Handle> standard_output_handle() override {
        return has_handle ? std::optional<Handle>(stdout_handle) : std::nullopt;
    }
    std::optional<std::uint16_t> text_attributes(Handle handle) override {
        return handle == stdout_handle ? attributes : std::nullopt;
    }
    bool set_text_attributes(Handle handle, std::uint16_t value) override;
    bool is_console(Handle handle) override { return handle == stdout_handle && console_mode; }
};

// "attributes:1e"
std::string attributes_event(std::uint16_t value);

}  // namespace quarrow::testing
