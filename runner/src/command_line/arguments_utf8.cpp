/*
 * Runs is_valid_utf8 over the arguments from index 1 and stops at the first bad one; an empty list
 * passes.
 */
#include <string>

#include "command_line/command_line.hpp"
#include "internal/utf8.hpp"

namespace quarrow::test {

std::optional<std::string> check_arguments_utf8(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (!is_valid_utf8(args[i])) {
            return "argument " + std::to_string(i) + " is not valid UTF-8";
        }
    }
    return std::nullopt;
}

}  // namespace quarrow::test
