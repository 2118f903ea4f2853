/*
 * Checks the option declarations, looks options up by name and copies matched values into the
 * fields the declarations point at. The OptionTable constructor runs each declaration through the
 * checks first, so bind_matches can go by the type of the target alone. A position in the table is
 * the shared key: find and index_of return it, and the matches are read by it. Mistakes in the
 * declarations abort the process instead of being returned.
 */
#include <cstdlib>
#include <string>

#include "command_line/command_line.hpp"
#include "internal/io.hpp"
#include "internal/utf8.hpp"

namespace quarrow::test {

namespace {

// A mistake in the runner's own option declarations or lookups, never a user error.
[[noreturn]] void option_programming_error(std::string_view message) {
    std::string line(message);
    line += '\n';
    write_stderr(line);
    std::abort();
}

// Lengths are counted in characters, not bytes, so a single non-ASCII character still passes as a
// short name.
void check_declaration(const OptionDeclaration& declaration) {
    if (utf8_char_count(declaration.short_name) > 1) {
        option_programming_error(
            "the short_name (first argument) should be a single character, or an empty string "
            "for none");
    }
    if (utf8_char_count(declaration.long_name) == 1) {
        option_programming_error(
            "the long_name (second argument) should be longer than a single character, or an "
            "empty string for none");
    }
    if (declaration.short_name.empty() && declaration.long_name.empty()) {
        option_programming_error("this long-format option was given no name");
    }
    const OptionTarget& target = declaration.target;
    // A target must be able to hold what bind_matches will store: a bool for a flag, a vector of
    // strings for a repeatable option, an optional string for one given at most once. An option
    // without a target (monostate) fits any kind.
    const bool fits =
        std::holds_alternative<std::monostate>(target) ||
        (declaration.value_kind == ValueKind::Flag
             ? std::holds_alternative<bool RunOptions::*>(target) ||
                   std::holds_alternative<bool CommandLineChoices::*>(target)
         : declaration.occurrence == Occurrence::Repeatable
             ? std::holds_alternative<std::vector<std::string> RunOptions::*>(target)
             : std::holds_alternative<std::optional<std::string> RunOptions::*>(target) ||
                   std::holds_alternative<std::optional<std::string> CommandLineChoices::*>(
                       target));
    if (!fits) {
        option_programming_error("the target of option '" +
                                 std::string(declaration.primary_name()) +
                                 "' does not fit its value kind and occurrence");
    }
}

// Joins the call operators of several lambdas in one object, so that std::visit picks the lambda
// by the type held in the variant.
template <typename... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <typename... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace

OptionTable::OptionTable(std::vector<OptionDeclaration> declarations)
    : declarations_(std::move(declarations)) {
    for (const OptionDeclaration& declaration : declarations_) {
        check_declaration(declaration);
    }
}

// Both names are compared and the first match wins. The empty name is refused first because it
// would equal the missing short or long name of some declaration.
std::optional<std::size_t> OptionTable::find(std::string_view name) const {
    if (name.empty()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < declarations_.size(); ++i) {
        if (declarations_[i].short_name == name || declarations_[i].long_name == name) {
            return i;
        }
    }
    return std::nullopt;
}

// For names that the runner itself knows to be declared: a miss aborts instead of returning.
std::size_t OptionTable::index_of(std::string_view name) const {
    if (const auto index = find(name)) {
        return *index;
    }
    option_programming_error("No option '" + std::string(name) + "' defined");
}

BoundCommandLine bind_matches(const OptionTable& table, const OptionMatches& matches) {
    BoundCommandLine bound;
    for (std::size_t i = 0; i < table.declarations().size(); ++i) {
        const std::vector<std::string>& values = matches.values_at(i);
        // An option without values keeps the default of its field. Two options may share a target,
        // so an absent one must not reset what the other has set. It also makes front() below
        // valid.
        if (values.empty()) {
            continue;
        }
        std::visit(
            Overloaded{
                [](std::monostate) {},
                [&](bool RunOptions::*field) { bound.options.*field = true; },
                [&](std::optional<std::string> RunOptions::*field) {
                    bound.options.*field = values.front();
                },
                [&](std::vector<std::string> RunOptions::*field) { bound.options.*field = values; },
                [&](bool CommandLineChoices::*field) { bound.choices.*field = true; },
                [&](std::optional<std::string> CommandLineChoices::*field) {
                    bound.choices.*field = values.front();
                },
            },
            table.declarations()[i].target);
    }
    return bound;
}

}  // namespace quarrow::test
