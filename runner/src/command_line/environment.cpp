/*
 * Looks variables up with std::getenv and copies the value, keeping an unset variable apart from
 * an empty one.
 */
#include <cstdlib>
#include <string>

#include "command_line/command_line.hpp"

namespace quarrow::test {

std::optional<std::string> process_environment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace quarrow::test
