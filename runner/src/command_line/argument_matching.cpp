/*
 * Splits the arguments into option values and free arguments, without interpreting any value.
 * match_arguments lets an ArgumentReader walk the list once; read_all sends each argument to the
 * free list, to read_long or to read_cluster, and the latter two share take_value. Results gather
 * in an OptionMatches indexed by position in the option table. Errors travel back as optional
 * strings, and the first one stops the reading. Repeated options are looked for only after the
 * whole list has been read.
 */
#include <string>

#include "command_line/command_line.hpp"
#include "internal/utf8.hpp"

namespace quarrow::test {

namespace {

std::string quoted_name(std::string_view name) {
    return "'" + std::string(name) + "'";
}

std::string unrecognized(std::string_view name) {
    return "Unrecognized option: " + quoted_name(name);
}

// Reads the arguments left to right; `next` is the index of the argument after the one being read.
class ArgumentReader {
  public:
    ArgumentReader(const OptionTable& table, std::span<const std::string> arguments)
        : table_(table), arguments_(arguments), matches_(table) {}

    // The first tokenising error, if any.
    std::optional<std::string> read_all() {
        bool options_ended = false;
        while (next_ < arguments_.size()) {
            const std::string& argument = arguments_[next_++];
            // Anything after "--" is free, and so are an empty argument and a lone "-", which are
            // too short to name an option.
            if (options_ended || argument.size() < 2 || argument[0] != '-') {
                matches_.add_free(argument);
            } else if (argument == "--") {
                options_ended = true;
            } else if (argument[1] == '-') {
                if (auto error = read_long(std::string_view(argument).substr(2))) {
                    return error;
                }
            } else if (auto error = read_cluster(std::string_view(argument).substr(1))) {
                return error;
            }
        }
        return std::nullopt;
    }

    // Moves the matches out, so call it once, after read_all has returned without an error.
    OptionMatches take_matches() { return std::move(matches_); }

  private:
    // `text` is what follows "--": a name, optionally "=" and an attached value.
    std::optional<std::string> read_long(std::string_view text) {
        // Only the first "=" splits: "format=a=b" gives the value "a=b". "format=" attaches an
        // empty value, which is not the same as attaching none.
        const std::size_t equals = text.find('=');
        const std::string_view name = text.substr(0, equals);
        std::optional<std::string_view> attached;
        if (equals != std::string_view::npos) {
            attached = text.substr(equals + 1);
        }
        const std::optional<std::size_t> option = table_.find(name);
        if (!option) {
            return unrecognized(name);
        }
        if (table_.declarations()[*option].value_kind == ValueKind::Flag) {
            if (attached) {
                return "Option " + quoted_name(name) + " does not take an argument";
            }
            // A flag stores an empty value for each use, so that uses() can count it.
            matches_.add(*option, {});
            return std::nullopt;
        }
        return take_value(*option, name, attached);
    }

    // `text` is what follows the single dash: one short option per character.
    std::optional<std::string> read_cluster(std::string_view text) {
        while (!text.empty()) {
            // Takes a whole UTF-8 character, not a byte, so that an error message quotes it
            // intact.
            const std::string_view name = text.substr(0, utf8_first_char_length(text));
            text.remove_prefix(name.size());
            const std::optional<std::size_t> option = table_.find(name);
            if (!option) {
                return unrecognized(name);
            }
            if (table_.declarations()[*option].value_kind == ValueKind::Flag) {
                matches_.add(*option, {});
                continue;
            }
            // A value-taking option ends the cluster: the rest is its value, if there is a rest.
            std::optional<std::string_view> rest;
            // With a flag q and a value option Z, "-qZfoo" sets q and gives Z the value "foo".
            // When nothing is left, as in "-qZ", the value comes from the next argument.
            if (!text.empty()) {
                rest = text;
            }
            return take_value(*option, name, rest);
        }
        return std::nullopt;
    }

    // An attached value wins; otherwise the next argument is taken as it is, even if it starts
    // with a dash.
    std::optional<std::string> take_value(std::size_t option, std::string_view name,
                                          std::optional<std::string_view> attached) {
        if (attached) {
            matches_.add(option, std::string(*attached));
            return std::nullopt;
        }
        if (next_ >= arguments_.size()) {
            return "Argument to option " + quoted_name(name) + " missing";
        }
        // Advances the same cursor that read_all uses, so the value is not read again as an
        // argument of its own.
        matches_.add(option, arguments_[next_++]);
        return std::nullopt;
    }

    // The table and the arguments are only referred to and must outlive the reader; the matches
    // hold their own copies.
    const OptionTable& table_;
    std::span<const std::string> arguments_;
    std::size_t next_ = 0;
    OptionMatches matches_;
};

}  // namespace

std::variant<OptionMatches, std::string> match_arguments(const OptionTable& table,
                                                         std::span<const std::string> arguments) {
    ArgumentReader reader(table, arguments);
    if (auto error = reader.read_all()) {
        return std::move(*error);
    }
    OptionMatches matches = reader.take_matches();
    const std::vector<OptionDeclaration>& declarations = table.declarations();
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        // Any tokenising error is reported before a repeated option. Among several repeated
        // options, the first in table order is named, not the first on the command line.
        if (declarations[i].occurrence == Occurrence::AtMostOnce && matches.uses(i) > 1) {
            return "Option " + quoted_name(declarations[i].primary_name()) +
                   " given more than once";
        }
    }
    return matches;
}

}  // namespace quarrow::test
