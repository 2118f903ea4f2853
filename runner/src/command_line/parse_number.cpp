/*
 * Turns decimal text into an unsigned 64-bit number, or into a message telling why it cannot. One
 * leading plus is dropped, so "+7" gives 7, while "+", "++7", "-1" and "1 " are refused.
 */
#include <limits>

#include "command_line/command_line.hpp"

namespace quarrow::test {

std::variant<std::uint64_t, std::string> parse_number(std::string_view text) {
    if (text.empty()) {
        return std::string("cannot parse integer from empty string");
    }
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::string("invalid digit found in string");
    }
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t number = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before it can happen. The maximum ends in 615, so after
        // 1844674407370955161 a 5 still fits, but for a 6 the bound drops to 1844674407370955160
        // and the number is refused.
        if (number > (max - digit) / 10) {
            return std::string("number too large to fit in target type");
        }
        number = number * 10 + digit;
    }
    return number;
}

}  // namespace quarrow::test
